#pragma once

#include <QString>

class QFileDevice;

namespace r200 {

// Why reading or writing `file` failed, in the system's words. Qt names no cause when the
// system took only part of a write, as a full disk does (the cause would come with a next
// write that Qt does not make); a full file system is then named as such.
QString fileErrorText(const QFileDevice &file);

} // namespace r200
