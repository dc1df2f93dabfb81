#pragma once
// The class id of ReelDecoder's filter, MovieSourceFilter.
#include <guiddef.h>

// {C9FD7FF0-F906-4A4E-8963-4414EBFD93F1}
static const GUID CLSID_ReelDecoder = {0xC9FD7FF0, 0xF906, 0x4A4E, {0x89, 0x63, 0x44, 0x14, 0xEB, 0xFD, 0x93, 0xF1}};
