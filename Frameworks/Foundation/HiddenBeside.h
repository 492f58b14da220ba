#pragma once
// The one rule for the files the program writes beside a final name until they are whole:
// ".<name>.<kind>-XXXXXX" in the same folder, where <kind> says who writes it ("copy":
// HiddenCopy, "tmp": FileSystem::atomicWrite, "export": an export's output, named after the
// output's stem) and XXXXXX is random. In the program's own folders a name of that form is never a
// user's file: one left by a killed process is deleted by start-up clean-up (isHiddenBeside) once
// no process uses it. In a folder the user chose any program may use such names, so there a
// leftover is deleted only on its record (OwnFileRecord), never by its name.
//
// Stateless; any thread.
#include <string>

namespace pelorin::foundation {

inline constexpr const char* kHiddenCopyKind = "copy";
inline constexpr const char* kAtomicWriteKind = "tmp";
inline constexpr const char* kExportKind = "export";

// The mkstemp template of a hidden file of `kind` beside `finalPath` (named after its file name).
std::string hiddenBesideTemplate(const std::string& finalPath, const char* kind);
// A name of that template with XXXXXX filled at random; the caller makes the file exclusively.
std::string hiddenBesideName(const std::string& finalPath, const char* kind);
// True when the file name `name` is such a hidden file, of any kind and any final name.
bool isHiddenBeside(const std::string& name);

}  // namespace pelorin::foundation
