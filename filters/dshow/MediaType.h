#pragma once
// An AM_MEDIA_TYPE that owns its format block and its pUnk reference.
//
// DirectShow hands media types around as plain structs whose format block must be freed
// with CoTaskMemFree; MediaType makes that automatic and gives the comparisons the pins need.
#include <windows.h>
#include <dshow.h>

namespace DShow {

class MediaType : public AM_MEDIA_TYPE {
public:
    MediaType() noexcept;
    explicit MediaType(const AM_MEDIA_TYPE& other);
    MediaType(const MediaType& other);
    MediaType& operator=(const MediaType& other);
    MediaType& operator=(const AM_MEDIA_TYPE& other);
    ~MediaType();

    // Replaces the format block with a copy of `size` bytes; false when out of memory.
    bool SetFormat(const void* format, ULONG size);
    // Frees format and pUnk and zeroes the structure.
    void Clear() noexcept;

    // Equal major type, subtype, format type, format size and format bytes.
    bool Equals(const AM_MEDIA_TYPE& other) const noexcept;
    // Whether this type matches a partial type: GUID_NULL in `pattern` matches anything.
    bool MatchesPattern(const AM_MEDIA_TYPE& pattern) const noexcept;

    // Fills `target` (whose old contents are not freed) with a deep copy; E_OUTOFMEMORY.
    HRESULT CopyTo(AM_MEDIA_TYPE& target) const noexcept;
    // A deep copy allocated with CoTaskMemAlloc, as IEnumMediaTypes::Next hands out; null
    // when out of memory. Freed by DeleteTaskMemType.
    AM_MEDIA_TYPE* CreateTaskMemCopy() const noexcept;

    // Frees a media type's format block and pUnk (the struct itself stays).
    static void FreeContents(AM_MEDIA_TYPE& type) noexcept;
    // Frees a media type allocated with CoTaskMemAlloc together with its contents.
    static void DeleteTaskMemType(AM_MEDIA_TYPE* type) noexcept;
    // Whether a type names its major type and subtype (no wildcard left).
    static bool IsFullySpecified(const AM_MEDIA_TYPE& type) noexcept;

private:
    void Assign(const AM_MEDIA_TYPE& other);
};

} // namespace DShow
