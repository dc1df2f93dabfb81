#pragma once
// A permission manager for the length of one installation: the service when it runs, otherwise an
// elevated copy of the client started on demand and ended afterwards.

// 0 when a permission manager was needed and could not be provided.
int ActivatePermissionManager();
void DeactivatePermissionManager();

// Whether this process needs another one to change its deployment: on Windows Vista and later,
// when its own folder cannot be written with its rights.
bool NeedsElevation();
