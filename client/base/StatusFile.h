#pragma once
// What the client remembers between runs: starts since the last check, the installed and the
// declined version, remembered credentials. Read once near the start, written once at exit.
#include <cstdint>
#include <string>

struct IXMLDOMNode;

class StatusFile {
public:
    // From the record: the file beside the client, the check frequency, the no-reprompt switch.
    StatusFile();
    StatusFile(std::wstring path, int32_t checkFrequency, int32_t noRepromptDeclined);
    // Saves the file when the run has not done so itself (see SaveAtEnd).
    ~StatusFile();
    StatusFile(const StatusFile&) = delete;
    StatusFile& operator=(const StatusFile&) = delete;

    // True when this start checks for updates.
    bool ReadStatus();
    // Creates the file anew; a file that cannot be created is silently left as it is.
    void WriteStatus();
    // Writes the file once, at the end of a run that read it (or found none, or found it
    // malformed). A file that exists but could not be read keeps its versions, counts and
    // credentials; a Test run and a process that never read it write nothing.
    void SaveAtEnd();

    std::wstring CurrentVersion() const { return currentVersion_; }
    void SetCurrentVersion(const std::wstring& version) { currentVersion_ = version; }
    std::wstring RemoteVersion() const { return remoteVersion_; }
    void SetRemoteVersion(const std::wstring& version) { remoteVersion_ = version; }

    const std::wstring& Path() const { return path_; }
    int32_t NumExecutions() const { return numExecutions_; }

    int32_t serverReached = 0;  // a server answered in this run
    int32_t installStarted = 0; // the user started the installation in the wizard
    // Remembered credentials of a proxy and of a website, protected for the current user (see
    // Common::ProtectText): stored only by the setters, offered only by the getters, which
    // answer false for a pair that is absent, incomplete, or protected by someone else.
    void RememberProxy(const std::wstring& user, const std::wstring& password);
    void RememberWebsite(const std::wstring& user, const std::wstring& password);
    bool RememberedProxy(std::wstring& user, std::wstring& password) const;
    bool RememberedWebsite(std::wstring& user, std::wstring& password) const;

    // The stored texts of "PU", "PP", "SU", "SP" as they stand in the file; the writer escapes
    // the XML markup characters, the reader's DOM undoes it.
    std::wstring proxyUser;
    std::wstring proxyPassword;
    std::wstring siteUser;
    std::wstring sitePassword;

private:
    // What reading found; only a file that was read may be replaced.
    enum class Reading { NotRead, Read, Unreadable };

    bool ReadFileText(std::wstring& text) const;
    bool ParseAndReadValues(const std::wstring& text);
    void ReadValues(IXMLDOMNode* document);
    bool WritesDeclinedVersion() const;

    std::wstring path_;
    std::wstring currentVersion_;
    std::wstring remoteVersion_;
    int32_t numExecutions_ = 0;
    int32_t checkFrequency_;
    int32_t noRepromptDeclined_;
    // A process that never read the file would replace the stored versions and credentials
    // with empty ones: the permission-manager role, a background check that found another
    // client running, the tool and the tests that link this object. So would one that could
    // not read it.
    Reading reading_ = Reading::NotRead;
    bool saved_ = false;
};

extern StatusFile g_statusFile;
