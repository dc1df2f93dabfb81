/*
 * Recognizes a permission-manager command word at the start of a command line, ignoring leading
 * dashes and slashes, letter case and the plural spelling, and for install and uninstall keeps the
 * text after the word with its case as typed.
 */
#include "PermissionCommand.h"

#include "common/Text.h"

namespace {

// Both spellings are in use: the plural form is read as the singular one.
std::wstring SingularSpelling(std::wstring text)
{
    Common::ReplaceAll(text, L"permissionsmanager", L"permissionmanager");
    return text;
}

} // namespace

PermissionCommand ParsePermissionCommand(const std::wstring& commandLine)
{
    struct Word { const wchar_t* text; PermissionCommand::Kind kind; };
    static const Word words[] = {
        {L"permissionmanageractivate", PermissionCommand::Activate},
        {L"permissionmanagerinstall", PermissionCommand::Install},
        {L"permissionmanageruninstall", PermissionCommand::Uninstall},
        {L"permissionmanagercheckinstalled", PermissionCommand::CheckInstalled},
        {L"permissionmanagerrun", PermissionCommand::Run},
    };

    PermissionCommand command;
    // A line that is empty or made only of these marks leaves trimmedCommandLine empty, so no word
    // matches and the kind stays None.
    const std::wstring::size_type start = commandLine.find_first_not_of(L"-/\\");
    command.trimmedCommandLine = start == std::wstring::npos ? std::wstring() : commandLine.substr(start);
    const std::wstring typed = Common::AsciiLowerCase(command.trimmedCommandLine);
    const std::wstring lowered = SingularSpelling(typed);

    for (const Word& word : words) {
        if (!Common::StartsWith(lowered, word.text))
            continue;
        command.kind = word.kind;
        if (word.kind == PermissionCommand::Install || word.kind == PermissionCommand::Uninstall) {
            // The text starts after the word as typed, which is one longer in the plural spelling.
            const std::wstring::size_type wordLength =
                std::wstring(word.text).size() + (Common::StartsWith(typed, L"permissionsmanager") ? 1 : 0);
            command.commandText = command.trimmedCommandLine.size() > wordLength
                ? command.trimmedCommandLine.substr(wordLength) : std::wstring();
            command.textTaken = true;
        }
        break;
    }
    return command;
}
