#pragma once
// Everything an update consists of: the five item sections of the update description.
#include "DownloadExecute.h"
#include "DownloadFile.h"
#include "DownloadRegistry.h"
#include "DownloadService.h"
#include "DownloadShortcut.h"

#include <msxml2.h>

#include <string>

class UpdateItems {
public:
    // Reads every item section the document has, each independently of the others' outcome;
    // FALSE when the file list is malformed, and the update must then be refused.
    BOOL ParseAllSections(IXMLDOMDocument* document);
    // Runs the executions and then the services of `phase`; succeeds when either succeeds.
    BOOL RunPhase(const std::wstring& phase);
    // Installs the files, then (when they succeeded) the shortcuts, then (when those succeeded)
    // the registry changes; succeeds only when files and shortcuts succeeded. A permission
    // manager is provided for the installation when this process needs one.
    BOOL InstallUpdate();

    DownloadFile& FileList();
    DownloadExecute& Executions();
    DownloadService& Services();
    DownloadRegistry& Registry();
    DownloadShortcut& Shortcuts();

private:
    BOOL InstallItems();

    // Declared in the order the sections are read.
    DownloadFile fileList_;
    DownloadExecute executions_;
    DownloadService services_;
    DownloadRegistry registry_;
    DownloadShortcut shortcuts_;
};

extern UpdateItems g_updateItems;
