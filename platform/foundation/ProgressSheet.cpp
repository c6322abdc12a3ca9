/*
 * Hands out the installed progress sheet; while none is installed, it falls back to one
 * function-local PlainProgressSheet that every caller shares.
 */
#include "platform/foundation/ProgressSheet.h"

namespace mv {

namespace {
std::atomic<ProgressSheet*> g_sheet { nullptr };
}

void setProgressSheet(ProgressSheet* sheet)
{
    g_sheet.store(sheet);
}

ProgressSheet& progressSheet()
{
    if (ProgressSheet* sheet = g_sheet.load())
        return *sheet;
    static PlainProgressSheet plain;
    return plain;
}

} // namespace mv
