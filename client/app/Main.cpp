/*
 * Hands the Windows entry's command line to RunClient, never passing null.
 */
#include "ClientEntry.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int showCommand)
{
    return RunClient(instance, commandLine ? commandLine : L"", showCommand);
}
