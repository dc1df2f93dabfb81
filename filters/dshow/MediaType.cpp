/*
 * MediaType is an AM_MEDIA_TYPE that owns its format block (CoTaskMem memory) and one reference on
 * pUnk. DeepCopy duplicates both, and Assign clears the object before copying and throws
 * std::bad_alloc on failure. The static helpers free the contents of raw AM_MEDIA_TYPE structures
 * and of task-memory copies made by CreateTaskMemCopy.
 */
#include "MediaType.h"

#include <cstring>
#include <new>

namespace DShow {

namespace {

void ZeroType(AM_MEDIA_TYPE& type) noexcept { std::memset(&type, 0, sizeof(type)); }

HRESULT DeepCopy(const AM_MEDIA_TYPE& source, AM_MEDIA_TYPE& target) noexcept
{
    // The struct copy brings over every field; the format pointer is reset at once so the target
    // never shares the source's block.
    target = source;
    target.pbFormat = nullptr;
    target.cbFormat = 0;
    // A format is copied only when both size and pointer are set; a size with a null pointer
    // leaves the target with no format.
    if (source.cbFormat != 0 && source.pbFormat != nullptr) {
        target.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
        if (target.pbFormat == nullptr) {
            // On failure the target keeps no pUnk, because no reference was added for it.
            target.pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target.pbFormat, source.pbFormat, source.cbFormat);
        target.cbFormat = source.cbFormat;
    }
    if (target.pUnk != nullptr)
        target.pUnk->AddRef();
    return S_OK;
}

} // namespace

MediaType::MediaType() noexcept { ZeroType(*this); }

MediaType::MediaType(const AM_MEDIA_TYPE& other) { ZeroType(*this); Assign(other); }

MediaType::MediaType(const MediaType& other) : AM_MEDIA_TYPE() { ZeroType(*this); Assign(other); }

MediaType& MediaType::operator=(const MediaType& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

MediaType& MediaType::operator=(const AM_MEDIA_TYPE& other)
{
    if (static_cast<const AM_MEDIA_TYPE*>(this) != &other)
        Assign(other);
    return *this;
}

MediaType::~MediaType() { Clear(); }

void MediaType::Assign(const AM_MEDIA_TYPE& other)
{
    // If the copy fails, the object is left with the source's GUIDs but with no format and no
    // pUnk.
    Clear();
    if (FAILED(DeepCopy(other, *this)))
        throw std::bad_alloc();
}

// The new block is allocated before the old one is freed, so on failure the old format stays; a
// size of zero just removes the format.
bool MediaType::SetFormat(const void* format, ULONG size)
{
    BYTE* copy = nullptr;
    if (size != 0) {
        copy = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (copy == nullptr)
            return false;
        std::memcpy(copy, format, size);
    }
    CoTaskMemFree(pbFormat);
    pbFormat = copy;
    cbFormat = size;
    return true;
}

void MediaType::Clear() noexcept
{
    FreeContents(*this);
    ZeroType(*this);
}

bool MediaType::Equals(const AM_MEDIA_TYPE& other) const noexcept
{
    if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype)
        return false;
    if (cbFormat != other.cbFormat)
        return false;
    // Two empty formats are equal whatever their pointers hold.
    if (cbFormat == 0)
        return true;
    // A set size with a null pointer equals only another null pointer.
    if (pbFormat == nullptr || other.pbFormat == nullptr)
        return pbFormat == other.pbFormat;
    return std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

bool MediaType::MatchesPattern(const AM_MEDIA_TYPE& pattern) const noexcept
{
    // GUID_NULL in the pattern matches anything: a pattern with only a video major type matches
    // every video subtype.
    if (pattern.majortype != GUID_NULL && pattern.majortype != majortype)
        return false;
    if (pattern.subtype != GUID_NULL && pattern.subtype != subtype)
        return false;
    if (pattern.formattype != GUID_NULL) {
        if (pattern.formattype != formattype || pattern.cbFormat != cbFormat)
            return false;
        // Format bytes are compared only when the pattern names a format type.
        if (cbFormat != 0 && std::memcmp(pattern.pbFormat, pbFormat, cbFormat) != 0)
            return false;
    }
    return true;
}

// The target's previous contents are overwritten, not freed.
HRESULT MediaType::CopyTo(AM_MEDIA_TYPE& target) const noexcept { return DeepCopy(*this, target); }

AM_MEDIA_TYPE* MediaType::CreateTaskMemCopy() const noexcept
{
    // Release the returned copy with DeleteTaskMemType, which frees both its contents and the
    // structure.
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr)
        return nullptr;
    if (FAILED(DeepCopy(*this, *copy))) {
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

void MediaType::FreeContents(AM_MEDIA_TYPE& type) noexcept
{
    if (type.pbFormat != nullptr) {
        CoTaskMemFree(type.pbFormat);
        type.pbFormat = nullptr;
        type.cbFormat = 0;
    }
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void MediaType::DeleteTaskMemType(AM_MEDIA_TYPE* type) noexcept
{
    if (type == nullptr)
        return;
    FreeContents(*type);
    CoTaskMemFree(type);
}

bool MediaType::IsFullySpecified(const AM_MEDIA_TYPE& type) noexcept
{
    // The format type is not needed for a type to count as fully specified.
    return type.majortype != GUID_NULL && type.subtype != GUID_NULL;
}

} // namespace DShow
