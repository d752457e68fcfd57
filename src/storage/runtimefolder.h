#pragma once

#include <QString>

namespace RuntimeFolder {

//! The user's private runtime folder: XDG_RUNTIME_DIR when it is one, else the folder Qt would pick itself
//! (runtime-<user name> in the temporary folder), made private here first so that Qt takes it without a warning,
//! and then put in XDG_RUNTIME_DIR. A folder found there that is not private (someone else's, or a link) is
//! answered but never put in XDG_RUNTIME_DIR.
QString ensure();

} // namespace RuntimeFolder
