#pragma once
// The download page: starts the download and shows its progress (which file of how many, its
// size and name, a bar over all bytes), then moves the wizard on by itself.
#include "GeneralPages.h"

#include <cstdint>

class DownloadPage : public GeneralPages<DownloadPage> {
public:
    DownloadPage();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    INT_PTR HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void StartDownload();
    void OnFileBegin(const wchar_t* path, uint64_t size);
    void OnTransferProgress(uint64_t bytesSoFar, uint64_t fileSize);
    void OnDownloadEnd();
    void SetBar(uint64_t position) const;

    uint64_t fileCount_ = 0;
    uint64_t totalSize_ = 0;
    uint64_t currentFile_ = 0;
    uint64_t completedBytes_ = 0;
    bool rangeSet_ = false;
    // The bar counts in units of 2^shift_ bytes, so that totals past 2 GB still fit its range.
    int shift_ = 0;
};
