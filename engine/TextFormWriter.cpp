#include "engine/TextFormWriter.h"

#include <algorithm>
#include <memory>

#include "engine/HexKernels.h"
#include "engine/TextLayout.h"

namespace {
namespace textformwriter {

std::unique_ptr<char[]> Block(size_t Bytes)
{
    return std::make_unique_for_overwrite<char[]>(Bytes);
}

} // namespace textformwriter
} // namespace

using namespace textformwriter;

uint64_t StreamTextForm(TByteSource& In, TByteSink& Out, std::string_view HeaderLine, int32_t LineLength, uint64_t Size,
                        const TStreamProgress& Progress, TOnBytes OnBytes, bool ToTheEnd)
{
    // Whole lines per block, so that a line never spans two.
    const size_t line = LineLength > 0 ? static_cast<size_t>(LineLength) : 0;
    const size_t inBlock = line ? std::max<size_t>(1, StreamBlockBytes / line) * line : StreamBlockBytes;
    const size_t outBlock = 2 * inBlock + (line ? 2 * (inBlock / line) : 0) + 8;
    auto in = Block(inBlock);
    auto out = Block(outBlock);
    TTextLayout writer([&Out](std::string_view S) { Out.Write(S.data(), S.size()); });
    writer.Header(HeaderLine);
    const auto max = static_cast<int64_t>(Size);
    // One byte more than the header records is read to see that the file did not grow.
    const uint64_t limit = ToTheEnd ? Size + 1 : Size;
    uint64_t total = 0;
    size_t lastLine = 0; // bytes in the last, unfinished line (one-line mode: all of them)
    for (;;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(inBlock, limit - total));
        const size_t n = want ? In.Read(in.get(), want) : 0;
        if (n == 0)
            break;
        const auto* src = reinterpret_cast<const uint8_t*>(in.get());
        if (OnBytes)
            OnBytes(src, n);
        total += n;
        char* d = out.get();
        if (!line) {
            EncodeHexPairs(src, n, d);
            d += 2 * n;
        } else {
            // Blocks hold whole lines, so only the last block can end inside a line.
            size_t k = 0;
            for (; k + line <= n; k += line) {
                EncodeHexPairs(src + k, line, d);
                d += 2 * line;
                d[0] = '\r';
                d[1] = '\n';
                d += 2;
            }
            lastLine = n - k;
            EncodeHexPairs(src + k, lastLine, d);
            d += 2 * lastLine;
        }
        writer.Text(std::string_view(out.get(), static_cast<size_t>(d - out.get())));
        StreamStep(Progress, static_cast<int64_t>(total), std::max<int64_t>(max, static_cast<int64_t>(total)));
        if (n < want)
            break;
    }
    if (total == 0)
        throw EReadError(SReadError);
    // The last line's end (an empty last line when the size is a multiple of the line length),
    // and the text form's final one.
    writer.EndLine();
    writer.Close();
    return total;
}
