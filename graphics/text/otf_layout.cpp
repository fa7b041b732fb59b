// OpenType shaping of the FreeType engine through libotf: Arabic (positional
// forms glyph by glyph, ligatures, cursive attachment), Hebrew, Devanagari
// and Thai, each a fixed sequence of single-feature GSUB and GPOS calls.
#include <cstdlib>
#include <cstring>

#include "graphics/text/freetype_engine.h"
#include "graphics/text/text_decode.h"

namespace {

// Shapes a glyph string in place, choosing the steps by the script found in it. Arabic gets its
// own path: characters are mapped to glyphs, a positional form is worked out for each from its
// neighbours' joining types, and ligatures and positioning follow. The other supported scripts
// walk a table of feature lists, substitutions first and positioning second. The order of the
// features is part of the result, because each call works on the glyphs the previous one left.
enum Joining { kRight = 0, kLeft = 1, kDual = 2, kCausing = 3, kNone = 4, kTransparent = 5 };

// The values only link the result of AnalyseForms to a pass in ShapeArabic; kFormNone matches no
// pass, so such glyphs stay as they are.
enum Form { kFormNone = 0, kFormMedial = 7, kFormInitial = 11, kFormFinal = 13, kFormIsolated = 14 };

// Both ends are inclusive, so a single code point has the same value twice.
struct JoiningRun {
    int first;
    int last;
    Joining type;
};

// Joining types of U+0620-U+06FF; every code point not listed is non-joining.
const JoiningRun kJoiningRuns[] = {
    {0x0622, 0x0625, kRight}, {0x0626, 0x0626, kDual},  {0x0627, 0x0627, kRight}, {0x0628, 0x0628, kDual},
    {0x0629, 0x0629, kRight}, {0x062A, 0x062E, kDual},  {0x062F, 0x0632, kRight}, {0x0633, 0x063A, kDual},
    {0x0640, 0x0640, kCausing}, {0x0641, 0x0647, kDual}, {0x0648, 0x0649, kRight}, {0x064A, 0x064A, kDual},
    {0x064B, 0x0652, kTransparent}, {0x0670, 0x0670, kTransparent}, {0x0672, 0x0673, kRight},
    {0x0675, 0x0677, kRight}, {0x0678, 0x0687, kDual},  {0x0688, 0x0699, kRight}, {0x069A, 0x06BF, kDual},
    {0x06C0, 0x06C0, kRight}, {0x06C1, 0x06C1, kDual},  {0x06C2, 0x06CB, kRight}, {0x06CC, 0x06CC, kDual},
    {0x06CD, 0x06CD, kRight}, {0x06CE, 0x06CE, kDual},  {0x06CF, 0x06CF, kRight}, {0x06D0, 0x06D1, kDual},
    {0x06D2, 0x06D3, kRight}, {0x06D7, 0x06E4, kTransparent}, {0x06E7, 0x06E8, kTransparent},
    {0x06EA, 0x06ED, kTransparent}, {0x06FA, 0x06FC, kDual},
};

constexpr int kZeroWidthNonJoiner = 0x200C;

Joining JoiningType(int c)
{
    if (c == kZeroWidthNonJoiner)
        return kCausing;
    for (const JoiningRun& run : kJoiningRuns)
        if (c >= run.first && c <= run.last)
            return run.type;
    return kNone;
}

// Directions follow the order of the string: a kRight letter such as U+0627 connects to the
// character before it but not to the one after.
bool JoinsToNext(Joining t) { return t == kLeft || t == kDual || t == kCausing; }
bool JoinsToPrev(Joining t) { return t == kRight || t == kDual || t == kCausing; }

// The positional form of each glyph from its neighbours, skipping transparent marks.
void AnalyseForms(const OTF_GlyphString& gs, int* forms)
{
    const int n = gs.used;
    // For U+0628 U+0627 U+0628 the first becomes initial, the second final, and the last isolated,
    // because the kRight letter before it does not join onwards.
    for (int i = 0; i < n; ++i) {
        const Joining cur = JoiningType(gs.glyphs[i].c);
        Joining prev = kNone;
        for (int j = i - 1; j >= 0; --j) {
            const Joining t = JoiningType(gs.glyphs[j].c);
            if (t != kTransparent) {
                prev = t;
                break;
            }
        }
        Joining next = kNone;
        for (int j = i + 1; j < n; ++j) {
            const Joining t = JoiningType(gs.glyphs[j].c);
            if (t != kTransparent) {
                next = t;
                break;
            }
        }
        const bool p = JoinsToNext(prev);
        const bool q = JoinsToPrev(next);
        // The test for both neighbours has to come before those for one, or a medial letter would
        // be taken as final.
        int form = kFormNone;
        if (cur == kTransparent)
            form = kFormIsolated;
        else if (cur == kRight && p)
            form = kFormFinal;
        else if (cur == kLeft && q)
            form = kFormInitial;
        else if (cur == kDual && p && q)
            form = kFormMedial;
        else if (cur == kDual && p)
            form = kFormFinal;
        else if (cur == kDual && q)
            form = kFormInitial;
        else if (cur != kNone)
            form = kFormIsolated;
        forms[i] = form;
    }
}

void Gsub(OTF* otf, OTF_GlyphString* gs, const char* script, const char* feature)
{
    OTF_drive_gsub(otf, gs, script, "dflt", feature);
}

void Gpos(OTF* otf, OTF_GlyphString* gs, const char* script, const char* feature)
{
    OTF_drive_gpos2(otf, gs, script, "dflt", feature);
}

void ShapeArabic(OTF* otf, OTF_GlyphString* gs)
{
    const char* const script = "arab";
    // OTF_drive_cmap looks up only glyphs whose id is zero, so clearing the ids makes it map each
    // one from its character code.
    for (int i = 0; i < gs->used; ++i)
        gs->glyphs[i].glyph_id = 0;
    OTF_drive_cmap(otf, gs);
    OTF_drive_gdef(otf, gs);
    // Runs before the forms are analysed because it may split or merge glyphs, and the forms array
    // is indexed by the string as it stands afterwards.
    Gsub(otf, gs, script, "ccmp");

    // The extra element keeps the request non-zero for an empty string. If memory runs out, the
    // positional forms are skipped and the later features still run.
    int* forms = static_cast<int*>(std::calloc(static_cast<size_t>(gs->used) + 1, sizeof(int)));
    OTF_GlyphString* single = static_cast<OTF_GlyphString*>(std::calloc(1, sizeof(OTF_GlyphString)));
    if (forms != nullptr && single != nullptr) {
        single->glyphs = static_cast<OTF_Glyph*>(std::calloc(1, sizeof(OTF_Glyph)));
        AnalyseForms(*gs, forms);
        struct Pass {
            int form;
            const char* feature;
        };
        const Pass passes[] = {
            {kFormIsolated, "isol"}, {kFormFinal, "fina"}, {kFormMedial, "medi"}, {kFormInitial, "init"}};
        // Each form is substituted on its glyph alone: the string keeps its length.
        const int n = gs->used;
        for (const Pass& pass : passes) {
            for (int i = 0; i < n && single->glyphs != nullptr; ++i) {
                if (forms[i] != pass.form)
                    continue;
                // Reset for each glyph, since the previous substitution may have changed the
                // counts.
                single->size = 1;
                single->used = 1;
                single->glyphs[0] = gs->glyphs[i];
                Gsub(otf, single, script, pass.feature);
                // An empty result leaves the original glyph in place, and from a longer one only
                // the first glyph is taken.
                if (single->used >= 1)
                    gs->glyphs[i] = single->glyphs[0];
            }
        }
    }
    if (single != nullptr)
        std::free(single->glyphs);
    std::free(single);
    std::free(forms);

    // Applied to the whole string once the forms are set, because these features match glyphs that
    // are already in positional form. Positioning comes last, as it adjusts the glyphs that
    // remain.
    for (const char* feature : {"rlig", "calt", "liga", "dlig", "cswh", "mset"})
        Gsub(otf, gs, script, feature);
    for (const char* feature : {"curs", "kern", "mark", "mkmk"})
        Gpos(otf, gs, script, feature);
}

// Both feature lists are applied in the order written and end with a null pointer.
struct ScriptSequence {
    int script;
    const char* tag;
    const char* const* gsub;
    const char* const* gpos;
};

const char* const kHebrewGsub[] = {"ccmp", "dlig", nullptr};
const char* const kHebrewGpos[] = {"kern", "mark", nullptr};
const char* const kDevanagariGsub[] = {"locl", "nukt", "akhn", "rphf", "pref", "blwf", "half", "vatu",
                                       "cjct", "pres", "abvs", "blws", "psts", "haln", "calt", nullptr};
const char* const kDevanagariGpos[] = {"kern", "dist", "abvm", "blwm", nullptr};
const char* const kThaiGsub[] = {"ccmp", nullptr};
const char* const kThaiGpos[] = {"kern", "mark", "mkmk", nullptr};

const ScriptSequence kSequences[] = {
    {kScriptHebrew, "hebr", kHebrewGsub, kHebrewGpos},
    {kScriptDevanagari, "dev2", kDevanagariGsub, kDevanagariGpos},
    {kScriptThai, "thai", kThaiGsub, kThaiGpos},
};

}  // namespace

void FreetypeRenderer::applyLayout(OTF_GlyphString* glyphs, char encoding, bool textChecked, char* text)
{
    if (text == nullptr)  // no text, nothing to shape
        return;
    // Goes through unsigned char so that an encoding value above 127 does not turn negative.
    int enc = static_cast<unsigned char>(encoding);
    // Text marked as UTF-8 is examined again unless the caller has already done so; if the answer
    // is none of the three Unicode encodings, no shaping takes place.
    if (!textChecked && enc == kEncodingUtf8)
        enc = DetectUtf8(text, -1, kEncodingUtf8);
    if (enc != kEncodingUtf16LE && enc != kEncodingUtf16BE && enc != kEncodingUtf8)
        return;
    if (glyphs == nullptr || m_otf == nullptr)
        return;
    const int script = GetTextScript(*glyphs);
    if (script == kScriptArabic) {
        ShapeArabic(m_otf, glyphs);
        return;
    }
    // A script without an entry is left unshaped. This path does not map characters itself, so the
    // glyph ids must already be in the string.
    for (const ScriptSequence& seq : kSequences) {
        if (seq.script != script)
            continue;
        for (const char* const* f = seq.gsub; *f != nullptr; ++f)
            Gsub(m_otf, glyphs, seq.tag, *f);
        for (const char* const* f = seq.gpos; *f != nullptr; ++f)
            Gpos(m_otf, glyphs, seq.tag, *f);
    }
}
