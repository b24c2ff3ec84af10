/*
 * Converts between stored TValue forms and the typed values that TClassBuilder's getters and
 * setters pass. The Expect functions run on reading: each checks the value's kind and range and
 * raises EReadError, either "Invalid property value" or SRangeError. The ...Value functions run on
 * writing: each picks a name where one exists and otherwise an integer, and always keeps the raw
 * number in Int.
 */
#include "ui/Filer.h"

#include <limits>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "ui/Controls.h"
#include "ui/FilerInternal.h"
#include "ui/Graphics.h"

using FilerDetail::SameText;

// ---- value conversions

namespace FilerDetail {

void ThrowReadError(const std::string& Msg)
{
    throw EReadError(Msg);
}

int64_t ExpectInteger(const TValue& v)
{
    if (v.Kind == TValue::vaInt)
        return v.Int;
    // -2^63 <= x < 2^63, written so that a NaN fails too.
    if (v.Kind == TValue::vaFloat && v.Float >= -0x1p63 && v.Float < 0x1p63)
        return static_cast<int64_t>(v.Float);
    if (v.Kind == TValue::vaFloat)
        ThrowReadError(SRangeError);
    ThrowReadError("Invalid property value");
}

bool ExpectBool(const TValue& v)
{
    if (v.Kind == TValue::vaBool)
        return v.Int != 0;
    ThrowReadError("Invalid property value");
}

std::string ExpectString(const TValue& v)
{
    if (v.Kind == TValue::vaString || v.Kind == TValue::vaIdent)
        return v.Str;
    ThrowReadError("Invalid property value");
}

int32_t ExpectColor(const TValue& v)
{
    // Colours are 32 bits, written signed or unsigned.
    if (v.Kind == TValue::vaInt && v.Int >= std::numeric_limits<int32_t>::min() &&
        v.Int <= std::numeric_limits<uint32_t>::max())
        return static_cast<int32_t>(static_cast<uint32_t>(v.Int));
    if (v.Kind == TValue::vaInt)
        ThrowReadError(SRangeError);
    TColor c;
    if (v.Kind == TValue::vaIdent && IdentToColor(v.Str, c))
        return c;
    ThrowReadError("Invalid property value");
}

int ExpectCursor(const TValue& v)
{
    // An integer only has to fit an int here; the Cursor builder then narrows it again to int16_t.
    if (v.Kind == TValue::vaInt)
        return InRange<int>(v.Int);
    int c;
    if (v.Kind == TValue::vaIdent && IdentToCursor(v.Str, c))
        return c;
    ThrowReadError("Invalid property value");
}

int ExpectEnum(const TValue& v, const std::vector<std::string>& Names)
{
    // Only identifiers are accepted, compared without regard to case, and the first matching name
    // gives the index; an integer fails.
    if (v.Kind == TValue::vaIdent)
        for (size_t i = 0; i < Names.size(); ++i)
            if (SameText(Names[i], v.Str))
                return static_cast<int>(i);
    ThrowReadError("Invalid property value");
}

// Every item must name a bit; an empty set gives 0. With Names {"fsBold","fsItalic"}, [fsItalic]
// gives mask 2.
uint64_t ExpectSet(const TValue& v, const std::vector<std::string>& Names)
{
    if (v.Kind != TValue::vaSet)
        ThrowReadError("Invalid property value");
    uint64_t mask = 0;
    for (const auto& item : v.Items) {
        bool found = false;
        for (size_t i = 0; i < Names.size(); ++i)
            if (SameText(Names[i], item)) {
                mask |= uint64_t(1) << i;
                found = true;
            }
        if (!found)
            ThrowReadError("Invalid property value");
    }
    return mask;
}

TValue ColorValue(int32_t c)
{
    std::string name;
    TValue v = ColorToIdent(c, name) ? TValue::OfIdent(name) : TValue::OfInt(c);
    // OfIdent leaves Int at 0, so setting it here makes Int carry the colour whether a name or a
    // number was chosen.
    v.Int = c;
    return v;
}

TValue CursorValue(int c)
{
    std::string name;
    TValue v = CursorToIdent(c, name) ? TValue::OfIdent(name) : TValue::OfInt(c);
    v.Int = c;
    return v;
}

TValue EnumValue(int v, const std::vector<std::string>& Names)
{
    TValue r = (v >= 0 && static_cast<size_t>(v) < Names.size()) ? TValue::OfIdent(Names[static_cast<size_t>(v)])
                                                                  : TValue::OfInt(v);
    r.Int = v;
    return r;
}

// Bits with no name, or above bit 63, are left out of Items but stay in Int: v=5 with Names
// {a,b,c} gives [a,c] and Int 5.
TValue SetValue(uint64_t v, const std::vector<std::string>& Names)
{
    std::vector<std::string> items;
    for (size_t i = 0; i < Names.size() && i < 64; ++i)
        if (v & (uint64_t(1) << i))
            items.push_back(Names[i]);
    TValue r = TValue::OfSet(std::move(items));
    r.Int = static_cast<int64_t>(v);
    return r;
}

}  // namespace FilerDetail
