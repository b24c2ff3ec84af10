/*
 * Stores many strings in one character buffer FData with one mark per element in FEnds: the
 * element's end offset shifted up by GapBits, with the length of a following gap (bytes such as a
 * line end that belong to no element) in the low bits. FGaps totals the gap lengths, and FFirst is
 * where element 0 starts. Adopt and AdoptGapped take over an existing buffer and marks without
 * copying elements.
 */
#include "rtl/Classes.h"

TStringArray::TStringArray(std::initializer_list<std::string_view> Items)
{
    for (auto s : Items)
        Add(s);
}

void TStringArray::SetLength(size_t NewLength)
{
    if (NewLength == 0) {
        Clear();
    } else if (NewLength < FEnds.size()) {
        // Starting at NewLength - 1 also drops the gap of the element that becomes last, since its
        // mark is rewritten below without one.
        for (size_t i = NewLength - 1; i < FEnds.size(); ++i)
            FGaps -= GapOf(FEnds[i]);
        FData.resize(EndOf(FEnds[NewLength - 1]));
        FEnds.resize(NewLength);
        FEnds.back() = FData.size() << GapBits;
    } else {
        // New elements are empty and sit at the end of the data with no gap.
        FEnds.resize(NewLength, FData.size() << GapBits);
    }
}

void TStringArray::Set(size_t Index, std::string_view Value)
{
    if (Index >= FEnds.size())
        RaiseRangeError();
    const size_t b = Index ? NextStart(FEnds[Index - 1]) : FFirst;
    const size_t oldLen = EndOf(FEnds[Index]) - b;
    // Emptying element 0 moves FFirst to its end instead of moving bytes.
    if (Index == 0 && Value.empty()) {
        FFirst = EndOf(FEnds[0]);
        return;
    }
    // The last element is rewritten at the data's end, dropping its gap, so no mark after it needs
    // shifting.
    if (Index + 1 == FEnds.size()) {
        FGaps -= GapOf(FEnds[Index]);
        FData.resize(b);
        FData.append(Value);
        FEnds[Index] = FData.size() << GapBits;
        return;
    }
    FData.replace(b, oldLen, Value);
    // Shifting the marks whole keeps each gap in the low bits as it was.
    const size_t delta = (Value.size() - oldLen) << GapBits; // wraps for a shorter value, as meant
    // Each mark from Index on moves by the length change: replacing "ab" with "abcd" adds 2 <<
    // GapBits to each.
    for (size_t i = Index; i < FEnds.size(); ++i)
        FEnds[i] += delta;
}

void TStringArray::Add(std::string_view Value)
{
    FData.append(Value);
    FEnds.push_back(FData.size() << GapBits);
}

void TStringArray::Add(std::string_view Value, std::string_view Gap)
{
    const size_t need = Value.size() + Gap.size();
    if (need > FData.capacity() - FData.size())
        FData.reserve(FData.size() + need);
    FData.append(Value);
    const size_t end = FData.size();
    FData.append(Gap);
    FEnds.push_back(end << GapBits | Gap.size());
    FGaps += Gap.size();
}

void TStringArray::Add(std::string&& Value)
{
    Add(std::string_view(Value));
    // Value is emptied to release its storage, since its bytes now live in FData.
    Value = std::string();
}

void TStringArray::Clear() noexcept
{
    FData.clear();
    // Swapping with an empty vector releases the marks' memory, which clear() would keep.
    std::vector<size_t>().swap(FEnds);
    FFirst = 0;
    FGaps = 0;
}

void TStringArray::Reserve(size_t Chars, size_t Count)
{
    FData.reserve(Chars);
    FEnds.reserve(Count);
    AdviseHugePages(FEnds.data(), FEnds.capacity() * sizeof(size_t));
}

std::string TStringArray::Join(std::string_view Terminator) const
{
    std::string r;
    // Every element is followed by Terminator, the last one too: {"a", "b"} joined with "\n" gives
    // "a\nb\n".
    r.reserve(TotalChars() + FEnds.size() * Terminator.size());
    for (std::string_view s : *this) {
        r.append(s);
        r.append(Terminator);
    }
    return r;
}

std::vector<std::string> TStringArray::ToVector() const
{
    std::vector<std::string> v;
    v.reserve(FEnds.size());
    for (auto s : *this)
        v.emplace_back(s);
    return v;
}

// Only the elements are compared; gaps and their bytes are ignored.
bool operator==(const TStringArray& a, const TStringArray& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

TStringArray TStringArray::Adopt(std::string&& Data, std::vector<size_t>&& Ends)
{
    TCharBuffer b;
    b.append(Data);
    Data = std::string();
    return Adopt(std::move(b), std::move(Ends));
}

TStringArray TStringArray::Adopt(TCharBuffer&& Data, std::vector<size_t>&& Ends)
{
    // Ends are plain end offsets, shifted into marks that carry no gap.
    for (size_t& e : Ends)
        e <<= GapBits;
    return AdoptGapped(std::move(Data), std::move(Ends), 0);
}

TStringArray TStringArray::AdoptGapped(TCharBuffer&& Data, std::vector<size_t>&& Marks, size_t Gaps)
{
    TStringArray a;
    a.FData = std::move(Data);
    a.FEnds = std::move(Marks);
    a.FGaps = Gaps;
    // Bytes after the last element belong to none: dropped, so that adding goes on from its end.
    if (!a.FEnds.empty()) {
        a.FGaps -= GapOf(a.FEnds.back());
        a.FEnds.back() &= ~((size_t{1} << GapBits) - 1);
        a.FData.resize(EndOf(a.FEnds.back()));
    } else {
        a.FData.resize(0);
    }
    return a;
}
