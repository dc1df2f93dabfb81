#include "DownloadService.h"

#include "ItemTrees.h"
#include "base/Log.h"
#include "common/Text.h"

namespace {

// Carries one action out on an opened service. The outcome of the control and start calls
// is not looked at: a service already stopped or running is what the action wanted anyway.
void CarryOut(SC_HANDLE service, const std::wstring& action)
{
    SERVICE_STATUS status = {};
    if (action == L"start") {
        ::StartServiceW(service, 0, nullptr);
    } else if (action == L"stop") {
        ::ControlService(service, SERVICE_CONTROL_STOP, &status);
    } else if (action == L"pause") {
        ::ControlService(service, SERVICE_CONTROL_PAUSE, &status);
    } else if (action == L"continue" || action == L"resume") {
        ::ControlService(service, SERVICE_CONTROL_CONTINUE, &status);
    } else if (action == L"restart") {
        // Not waiting for the stop: a start that comes too early fails unreported.
        ::ControlService(service, SERVICE_CONTROL_STOP, &status);
        ::StartServiceW(service, 0, nullptr);
    }
}

} // namespace

std::wstring DownloadService::SectionName() const
{
    return L"ServiceManager";
}

BOOL DownloadService::ParseSection(IXMLDOMNode* element, const std::wstring& phase)
{
    return ReadPhaseTree(element, phase, L"Phase not found for a service execution item. Item ignored.",
                         SectionName(), [this](const NodeIterator& action, const std::wstring& itemPhase) {
                             ServiceEntry entry;
                             entry.serviceName = action.Attribute(L"Name");
                             entry.action = action.Attribute(L"Action");
                             entry.phase = itemPhase;
                             entries_.push_back(std::move(entry));
                         });
}

BOOL DownloadService::ProcessItems(const std::wstring& phase)
{
    if (phase.empty())
        return TRUE;
    for (const ServiceEntry& entry : entries_) {
        if (entry.phase != phase)
            continue;
        g_log.Item2(L"Managing service", entry.action, entry.serviceName);
        if (!Manage(entry)) {
            // Read before logging: writing the log may change the thread's last error.
            const DWORD error = ::GetLastError();
            g_log.Line(L"Service action failed!");
            g_log.Line(Log::ErrorText(error));
        }
    }
    // A service never stops the phase.
    return TRUE;
}

bool DownloadService::Manage(const ServiceEntry& entry)
{
    // Opened once and kept; tried again at the next action when it could not be opened.
    if (!serviceManager_)
        serviceManager_.Reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!serviceManager_)
        return false;
    const Common::UniqueService service(
        ::OpenServiceW(serviceManager_.Get(), entry.serviceName.c_str(), SERVICE_ALL_ACCESS));
    if (!service)
        return false;
    CarryOut(service.Get(), Common::AsciiLowerCase(entry.action));
    return true;
}

const std::vector<ServiceEntry>& DownloadService::Entries() const
{
    return entries_;
}
