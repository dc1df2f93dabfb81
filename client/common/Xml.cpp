/*
 * Creates MSXML DOM documents that load synchronously, select by XPath and refuse DTDs. It also
 * wraps loading, selection and text reading so that each failing HRESULT becomes a null, false or
 * empty result. CreateXmlDocument configures the first ProgID it can create through SelectByXPath
 * and ProhibitDocumentTypes. LoadXml and LoadXmlText then run RefuseDocumentType, which empties a
 * document that declared a type anyway, while LoadXmlBytes leaves that check to its caller.
 */
#include "Xml.h"

#include <cstring>

namespace Common {

namespace {

// IID_IXMLDOMDocument2, which the MinGW import libraries lack; MSVC's come with it.
const IID kXmlDocument2Iid = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// MSXML 3 evaluates XSL patterns unless told otherwise, and those count positions from 0 and
// lack most XPath functions. The paths the client selects mean the same in both, so a
// refusal is harmless.
void SelectByXPath(IXMLDOMDocument* document)
{
    IXMLDOMDocument2* document2 = nullptr;
    if (FAILED(document->QueryInterface(kXmlDocument2Iid, reinterpret_cast<void**>(&document2))))
        return;
    ComPtr<IXMLDOMDocument2> owner(document2);
    const UniqueBstr name(L"SelectionLanguage");
    const UniqueBstr language(L"XPath");
    if (name && language)
        owner->setProperty(name.Get(), BorrowedText(language));
}

// Asked before anything is loaded. Classes that do not know a property refuse it; what they
// then still accept is caught by RefuseDocumentType.
void ProhibitDocumentTypes(IXMLDOMDocument* document)
{
    // This is asked of every class, before the IXMLDOMDocument2 query that may fail, and its
    // result is not checked.
    document->put_resolveExternals(VARIANT_FALSE);
    IXMLDOMDocument2* document2 = nullptr;
    if (FAILED(document->QueryInterface(kXmlDocument2Iid, reinterpret_cast<void**>(&document2))))
        return;
    ComPtr<IXMLDOMDocument2> owner(document2);
    const UniqueBstr name(L"ProhibitDTD");
    if (!name)
        return;
    VARIANT prohibit;
    ::VariantInit(&prohibit);
    prohibit.vt = VT_BOOL;
    prohibit.boolVal = VARIANT_TRUE;
    owner->setProperty(name.Get(), prohibit);
}

} // namespace

// Only the pointer is copied, so the variant must not outlive text, and clearing it would free
// text's string.
VARIANT BorrowedText(const UniqueBstr& text)
{
    VARIANT variant;
    ::VariantInit(&variant);
    variant.vt = VT_BSTR;
    variant.bstrVal = text.Get();
    return variant;
}

ComPtr<IXMLDOMDocument> CreateXmlDocument(const wchar_t* const* progIds, int count)
{
    const DWORD context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
    for (int i = 0; i < count; ++i) {
        CLSID classId;
        if (FAILED(::CLSIDFromProgID(progIds[i], &classId)))
            continue;
        ComPtr<IXMLDOMDocument> document;
        if (FAILED(::CoCreateInstance(classId, nullptr, context, IID_IXMLDOMDocument,
                                      reinterpret_cast<void**>(document.Address()))))
            continue;
        // A document that cannot be made synchronous is skipped, because load would otherwise
        // return before parsing ends.
        if (FAILED(document->put_async(VARIANT_FALSE)))
            continue;
        SelectByXPath(document.Get());
        ProhibitDocumentTypes(document.Get());
        return document;
    }
    return ComPtr<IXMLDOMDocument>();
}

ComPtr<IXMLDOMDocument> CreateXmlDocument(const wchar_t* progId)
{
    return CreateXmlDocument(&progId, 1);
}

bool RefuseDocumentType(IXMLDOMDocument* document)
{
    ComPtr<IXMLDOMDocumentType> type;
    // For a document without a declaration, get_doctype gives S_FALSE and no node, so such a
    // document is left untouched and false is returned.
    if (!document || document->get_doctype(type.Address()) != S_OK || !type)
        return false;
    // Every child goes, the root element with the declaration; a child that cannot be
    // removed ends the loop rather than spinning on it.
    ComPtr<IXMLDOMNode> child;
    while (document->get_firstChild(child.Address()) == S_OK && child) {
        ComPtr<IXMLDOMNode> removed;
        if (FAILED(document->removeChild(child.Get(), removed.Address())))
            break;
        // Drops the reference to the removed child before get_firstChild writes the next one into
        // child.
        child.Reset();
    }
    // Returns true whenever a declaration was found, even when a failed removal left children
    // behind.
    return true;
}

bool LoadXml(IXMLDOMDocument* document, const std::wstring& location)
{
    const UniqueBstr text(location);
    if (!document || !text)
        return false;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // A parse failure comes back as S_FALSE with loaded false, so both are tested. The document
    // type is checked only after a successful parse, and finding one turns the result false.
    return document->load(BorrowedText(text), &loaded) == S_OK && loaded == VARIANT_TRUE &&
           !RefuseDocumentType(document);
}

bool LoadXmlText(IXMLDOMDocument* document, const std::wstring& markup)
{
    const UniqueBstr text(markup);
    if (!document || !text)
        return false;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    return document->loadXML(text.Get(), &loaded) == S_OK && loaded == VARIANT_TRUE &&
           !RefuseDocumentType(document);
}

bool LoadXmlBytes(IXMLDOMDocument* document, const std::vector<unsigned char>& bytes)
{
    if (!document || bytes.empty())
        return false;
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (source.parray == nullptr)
        return false;
    void* data = nullptr;
    bool copied = SUCCEEDED(::SafeArrayAccessData(source.parray, &data));
    if (copied) {
        std::memcpy(data, bytes.data(), bytes.size());
        ::SafeArrayUnaccessData(source.parray);
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // When locking the array failed, load is never called on the array.
    const bool result = copied && document->load(source, &loaded) == S_OK && loaded == VARIANT_TRUE;
    ::VariantClear(&source);
    return result;
}

ComPtr<IXMLDOMNode> SelectNode(IXMLDOMNode* from, const std::wstring& xpath)
{
    ComPtr<IXMLDOMNode> node;
    const UniqueBstr query(xpath);
    // A null start node, a failed BSTR allocation or any result other than S_OK all reset node, so
    // callers only test it for null.
    if (!from || !query || from->selectSingleNode(query.Get(), node.Address()) != S_OK)
        node.Reset();
    return node;
}

ComPtr<IXMLDOMNodeList> SelectNodes(IXMLDOMNode* from, const std::wstring& xpath)
{
    ComPtr<IXMLDOMNodeList> nodes;
    const UniqueBstr query(xpath);
    if (!from || !query || from->selectNodes(query.Get(), nodes.Address()) != S_OK)
        nodes.Reset();
    return nodes;
}

std::wstring NodeText(IXMLDOMNode* node)
{
    UniqueBstr text;
    // A failed get_text and an empty text both give an empty string.
    if (!node || FAILED(node->get_text(text.Address())))
        return std::wstring();
    return text.Text();
}

std::wstring NodeXml(IXMLDOMNode* node)
{
    UniqueBstr text;
    if (!node || FAILED(node->get_xml(text.Address())))
        return std::wstring();
    return text.Text();
}

std::wstring SelectedText(IXMLDOMNode* from, const std::wstring& xpath)
{
    // The temporary from SelectNode lives to the end of the full expression, so the node stays
    // held while NodeText reads it.
    return NodeText(SelectNode(from, xpath).Get());
}

} // namespace Common
