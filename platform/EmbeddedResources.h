#pragma once
#include <cstddef>
#include <string>

// The program's own resources (FindResource/LoadResource of the Windows
// design): blobs compiled into the program, keyed by type and name. A name
// given as an integer identifier is written "#118", as Windows spells it.
//
// Three sources, looked up in this order:
//  - blobs registered at run time (Register), for resources a component
//    supplies itself and for tests;
//  - the table the build generates (files present at configure time, such
//    as the scrcpy server package);
//  - files beside the program (RegisterFile): a resource that could not be
//    embedded at build time can still be shipped next to the executable.
// Any thread; the tables are under one lock.
namespace EmbeddedResources {

struct Blob {
    const wchar_t* type;
    const wchar_t* name;
    const unsigned char* data;
    size_t size;
};

// The build's table (generated source); count receives its length.
const Blob* BuiltinTable(size_t* count);
// Registers the build's file fallbacks (generated source); called once.
void RegisterBuiltinFiles();

std::wstring IdName(int id);  // "#118"

// data must stay valid until Unregister (static data normally).
void Register(const std::wstring& type, const std::wstring& name, const void* data, size_t size);
// relativePath is taken against the program's folder (or absolute).
void RegisterFile(const std::wstring& type, const std::wstring& name, const std::string& relativePath);
void Unregister(const std::wstring& type, const std::wstring& name);

// Type and name compare without regard to ASCII case, as resource lookups do.
bool Load(const std::wstring& type, const std::wstring& name, std::string& bytes);

}  // namespace EmbeddedResources
