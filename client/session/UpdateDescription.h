#pragma once
// The update description: fetched once per run, checked against the client's security code,
// compared with the installed version, and handed to the item parsers.
#include <msxml2.h>

#include <windows.h>

#include <string>

// What one look for the update description found; the session records it and acts on it.
struct DescriptionResult {
    // No update server answered, or the one that did sent no description: the update is given up.
    bool giveUp = false;
    // A description document was read, from the server or from the local file.
    bool loaded = false;
    // The description was accepted and lists at least one file to download.
    bool filesOffered = false;
    // A later call: the first look's result again, nothing was looked at this time.
    bool repeated = false;
};

class UpdateDescription {
public:
    // Looks for the description on the update server, or in a test run reads `localPath`.
    // Works once per process; later calls return the first result, marked repeated.
    static DescriptionResult Load(const std::wstring& localPath);

    static bool ProcessDescription(IXMLDOMDocument* document);
    static bool CheckSecureCode(IXMLDOMDocument* document);
    static void ReadScreenTexts(IXMLDOMNode* root);
    static void ReadUpdateType(IXMLDOMNode* root);

private:
    static DescriptionResult LoadOnce(const std::wstring& localPath);
    static void LoadFromServer(DescriptionResult& found);
    static void LoadLocal(const std::wstring& localPath, DescriptionResult& found);
    static bool RejectMissingRoot(IXMLDOMDocument* document);
    static bool IsUpdateNewer(IXMLDOMNode* root);
    static std::wstring KnownCurrentVersion();
};
