#pragma once
// Windows services started, stopped or restarted at the named phases of an update.
#include "DownloadBase.h"
#include "ItemEntries.h"
#include "common/UniqueHandle.h"

#include <string>
#include <vector>

class DownloadService : public DownloadBase {
public:
    std::wstring SectionName() const override;
    BOOL ParseSection(IXMLDOMNode* element, const std::wstring& phase) override;
    BOOL ProcessItems(const std::wstring& phase) override;

    const std::vector<ServiceEntry>& Entries() const;

private:

    std::vector<ServiceEntry> entries_;
    Common::UniqueService serviceManager_;  // opened on first use, kept to the end of the process
};
