/*
 * Maps four Windows font families to sans families that Qt tries in the listed order.
 */
#include "platform/widgets/fonts.h"

#include <QFont>
#include <QStringList>

namespace r200 {

void installFontSubstitutes()
{
    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")};
    // A family that already has substitutes keeps them, so earlier settings win.
    for (const char *family : {"MS Sans Serif", "Arial", "Tahoma", "Verdana"}) {
        if (QFont::substitutes(QLatin1String(family)).isEmpty())
            QFont::insertSubstitutions(QLatin1String(family), sans);
    }
}

} // namespace r200
