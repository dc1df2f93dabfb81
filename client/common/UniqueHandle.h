/*
 * Ties each Windows handle to one owner object that closes it exactly once: when the owner is
 * destroyed, reset or assigned from another owner. UniqueHandleOf stores the raw handle and asks
 * its traits type for the value meaning "no handle" and for the call that closes one. Each traits
 * struct pairs these for one handle kind, and the aliases at the end name each pairing. Copying is
 * deleted, and moving goes through Release, which leaves the source empty so only the destination
 * closes the handle.
 */
#pragma once
// Move-only owners of Windows handles, one per handle kind.
#include <windows.h>
#include <winsvc.h>

namespace Common {

template <typename Traits>
class UniqueHandleOf {
public:
    using Handle = typename Traits::Handle;

    UniqueHandleOf() noexcept : handle_(Traits::Invalid()) {}
    explicit UniqueHandleOf(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandleOf() { Reset(); }

    UniqueHandleOf(const UniqueHandleOf&) = delete;
    UniqueHandleOf& operator=(const UniqueHandleOf&) = delete;
    UniqueHandleOf(UniqueHandleOf&& other) noexcept : handle_(other.Release()) {}
    UniqueHandleOf& operator=(UniqueHandleOf&& other) noexcept
    {
        // A self-move would leave the handle where it is anyway, since Release empties this owner
        // before Reset checks it; the test only skips that round trip.
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    Handle Get() const noexcept { return handle_; }
    // Validity is judged only against the traits' empty value, so the alias must match what the
    // creating call returns on failure: INVALID_HANDLE_VALUE for CreateFileW results in
    // UniqueFile, null for the other kinds.
    bool Valid() const noexcept { return handle_ != Traits::Invalid(); }
    explicit operator bool() const noexcept { return Valid(); }

    // Hands the handle out unclosed and leaves this owner empty, so closing it becomes the
    // caller's duty.
    Handle Release() noexcept
    {
        Handle handle = handle_;
        handle_ = Traits::Invalid();
        return handle;
    }

    // Closes the held handle, if any, before storing the new one; with no argument it just empties
    // the owner.
    void Reset(Handle handle = Traits::Invalid()) noexcept
    {
        if (Valid())
            Traits::Close(handle_);
        handle_ = handle;
    }

private:
    Handle handle_;
};

// Kernel objects that use NULL for "none" (processes, threads, events, mutexes, snapshots).
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};

// Files, which use INVALID_HANDLE_VALUE for "none".
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) noexcept { ::CloseHandle(handle); }
};

struct LibraryHandleTraits {
    using Handle = HMODULE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::FreeLibrary(handle); }
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::RegCloseKey(handle); }
};

// The service control manager and the services opened through it.
struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::CloseServiceHandle(handle); }
};

// Bitmaps, fonts and other GDI objects of the user interface.
template <typename GdiHandle>
struct GdiObjectTraits {
    using Handle = GdiHandle;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::DeleteObject(handle); }
};

struct IconHandleTraits {
    using Handle = HICON;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::DestroyIcon(handle); }
};

struct MenuHandleTraits {
    using Handle = HMENU;
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept { ::DestroyMenu(handle); }
};

using UniqueHandle = UniqueHandleOf<KernelHandleTraits>;
using UniqueFile = UniqueHandleOf<FileHandleTraits>;
using UniqueLibrary = UniqueHandleOf<LibraryHandleTraits>;
using UniqueKey = UniqueHandleOf<RegistryKeyTraits>;
using UniqueService = UniqueHandleOf<ServiceHandleTraits>;
using UniqueBitmap = UniqueHandleOf<GdiObjectTraits<HBITMAP>>;
using UniqueFont = UniqueHandleOf<GdiObjectTraits<HFONT>>;
using UniqueIcon = UniqueHandleOf<IconHandleTraits>;
using UniqueMenu = UniqueHandleOf<MenuHandleTraits>;

} // namespace Common
