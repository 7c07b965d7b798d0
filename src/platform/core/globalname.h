#pragma once

#include <QObject>

namespace r200 {

// A global name for one of the module's objects (`Global_Library`, the dialogs, the report
// window): null until set, and null again once the object is destroyed, as with QPointer.
// Unlike QPointer it has no constructor or destructor to run, so the name is valid from the
// library's first instruction to its last: a load step may run before the library's own
// static objects are constructed, and at exit() the C runtime destroys them before the
// library's unload step runs.
template <class T>
class GlobalName
{
public:
    constexpr GlobalName() = default;

    GlobalName &operator=(T *object)
    {
        m_object = object;
        if (object) {
            QObject::connect(object, &QObject::destroyed, [this, object] {
                if (m_object == object)
                    m_object = nullptr;
            });
        }
        return *this;
    }

    T *data() const { return m_object; }
    T *operator->() const { return m_object; }
    operator T *() const { return m_object; }

private:
    T *m_object = nullptr;
};

} // namespace r200
