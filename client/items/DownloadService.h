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
    // Opens the service and carries the entry's action out; false (the thread's last error
    // telling why) when the service manager or the service could not be opened.
    bool Manage(const ServiceEntry& entry);

    std::vector<ServiceEntry> entries_;
    Common::UniqueService serviceManager_;  // opened on first use, kept to the end of the process
};
