/*
 * Turns a "BINARY" resource into a bitmap handle of its own. The bytes are copied into global
 * memory, wrapped in a stream, decoded as an OLE picture, and the decoded bitmap is copied out.
 */
#include "Picture.h"

#include "UiInstance.h"
#include "common/ComPtr.h"

#include <olectl.h>

#include <cstring>

namespace {

// The resource's bytes in a stream of their own; the stream frees its memory when released.
Common::ComPtr<IStream> ResourceStream(UINT id)
{
    const HINSTANCE instance = UiInstance();
    const HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(id), L"BINARY");
    const HGLOBAL loaded = found ? ::LoadResource(instance, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = found ? ::SizeofResource(instance, found) : 0;
    if (bytes == nullptr || size == 0)
        return Common::ComPtr<IStream>();
    // The bytes are copied into movable global memory because CreateStreamOnHGlobal needs memory
    // that GlobalAlloc made, and resource memory is not. After a successful creation the stream
    // owns the copy, which is why it is freed here only on failure.
    const HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
    void* target = copy ? ::GlobalLock(copy) : nullptr;
    if (target == nullptr) {
        if (copy)
            ::GlobalFree(copy);
        return Common::ComPtr<IStream>();
    }
    std::memcpy(target, bytes, size);
    ::GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        ::GlobalFree(copy);
        return Common::ComPtr<IStream>();
    }
    return Common::ComPtr<IStream>(stream);
}

} // namespace

Common::UniqueBitmap LoadResourcePicture(UINT id)
{
    Common::ComPtr<IStream> stream = ResourceStream(id);
    if (!stream)
        return Common::UniqueBitmap();
    IPicture* decoded = nullptr;
    if (FAILED(::OleLoadPicture(stream.Get(), 0, FALSE, IID_IPicture, reinterpret_cast<void**>(&decoded))))
        return Common::UniqueBitmap();
    const Common::ComPtr<IPicture> picture(decoded);
    OLE_HANDLE handle = 0;
    short type = PICTYPE_NONE;
    // Only bitmaps are accepted. An icon or a metafile gives an empty result.
    if (FAILED(picture->get_Type(&type)) || type != PICTYPE_BITMAP || FAILED(picture->get_Handle(&handle)))
        return Common::UniqueBitmap();
    // The picture object owns its bitmap and deletes it when released: keep a copy of our own.
    const HBITMAP copy = static_cast<HBITMAP>(
        ::CopyImage(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // A failed CopyImage gives a null handle, and so an empty bitmap.
    return Common::UniqueBitmap(copy);
}
