#pragma once
// One task of the Windows Task Scheduler (1.0 interfaces) that starts a program once, daily,
// weekly or monthly: created or replaced, deleted, looked up by name.
#include <windows.h>

#include <cstdint>
#include <string>

// A failure of CScheduledTask, carrying the text that says which step failed.
class ScheduledTaskError {
public:
    explicit ScheduledTaskError(std::wstring message) : message_(std::move(message)) {}
    const std::wstring& Message() const { return message_; }

private:
    std::wstring message_;
};

class CScheduledTask {
public:
    enum Frequency : int32_t { Once = 1, Daily = 2, Weekly = 3, Monthly = 4 };

    // The system's family decides whether an account is set and the task made interactive.
    CScheduledTask();
    explicit CScheduledTask(bool isNt);
    virtual ~CScheduledTask() = default;

    // Seconds and milliseconds are dropped: the trigger starts at a whole minute.
    void SetStartTime(const SYSTEMTIME& time);
    // 1 once, 2 daily, 3 weekly, anything else monthly.
    void SetFrequency(int32_t frequency) { frequency_ = frequency; }
    void SetProgram(const std::wstring& text) { program_ = text; }
    void SetParameters(const std::wstring& text) { parameters_ = text; }
    void SetStartingDirectory(const std::wstring& text) { startingDirectory_ = text; }
    void SetAccountName(const std::wstring& text) { accountName_ = text; }
    void SetComment(const std::wstring& text) { comment_ = text; }

    // Creates the task, replacing one of that name unless `failIfExists`; the last COM result.
    // Throws ScheduledTaskError on failure.
    HRESULT SaveTask(const std::wstring& name, bool failIfExists);
    // E_FAIL for an empty name; throws ScheduledTaskError when the deletion fails.
    HRESULT DeleteTask(const std::wstring& name);
    // False for an empty name and when the Task Scheduler cannot be reached.
    bool TaskExists(const std::wstring& name) const;

private:
    SYSTEMTIME startTime_ = {};
    int32_t frequency_ = Monthly;
    std::wstring program_;
    std::wstring parameters_;
    std::wstring startingDirectory_;
    std::wstring accountName_;
    std::wstring comment_;
    int32_t isNt_;
};
