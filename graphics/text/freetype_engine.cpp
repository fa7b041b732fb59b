// FreeType glyph engine: one cache manager per engine, keyed by one face.
#include "graphics/text/freetype_engine.h"

#include <cstdio>

namespace {

// The one face of an engine; the requester opens the engine's font path.
const FTC_FaceID kFaceId = reinterpret_cast<FTC_FaceID>(1);

constexpr FT_UInt kMaxFaces = 2;
constexpr FT_UInt kMaxSizes = 2;
constexpr FT_ULong kMaxBytes = 0x80000;

FT_Error RequestFace(FTC_FaceID, FT_Library library, FT_Pointer requestData, FT_Face* face)
{
    return FT_New_Face(library, static_cast<const char*>(requestData), 0, face);
}

// Floor division of a 26.6 value to whole pixels.
int FloorPixels(FT_Pos v) { return static_cast<int>(v >> 6); }

}  // namespace

FreetypeRenderer::FreetypeRenderer(const char* fontPath) : RenderEngine(fontPath)
{
    if (FT_Init_FreeType(&m_library) != 0)
        throw RenderEngineError(-1);
    FT_Error err = FTC_Manager_New(m_library, kMaxFaces, kMaxSizes, kMaxBytes, RequestFace,
                                   const_cast<char*>(m_fontPath.c_str()), &m_cacheManager);
    if (err == 0) {
        err = FTC_Manager_LookupFace(m_cacheManager, kFaceId, &m_face);
        if (err == 0 && m_face->charmap == nullptr)
            err = FT_Err_Invalid_CharMap_Handle;
        if (err != 0)
            FTC_Manager_Done(m_cacheManager);
    }
    if (err != 0) {
        std::printf("freetype err = %#x, refer to fterrdef.\n", static_cast<unsigned>(err));
        FT_Done_FreeType(m_library);
        throw RenderEngineError(-1);
    }
    FTC_CMapCache_New(m_cacheManager, &m_cmapCache);
    FTC_ImageCache_New(m_cacheManager, &m_imageCache);
    m_imageType.face_id = kFaceId;
    ChangeHeight(24);
    m_otf = OTF_open(m_fontPath.c_str());
    m_matrix = {0x10000, 0, 0, 0x10000};
    m_savedMatrix = m_matrix;
}

FreetypeRenderer::~FreetypeRenderer()
{
    if (m_otf != nullptr)
        OTF_close(m_otf);
    FTC_Manager_Done(m_cacheManager);
    FT_Done_FreeType(m_library);
}

void FreetypeRenderer::ChangeHeight(int height)
{
    FTC_ScalerRec scaler{};
    scaler.face_id = kFaceId;
    scaler.width = 0;
    scaler.height = static_cast<FT_UInt>(height);
    scaler.pixel = 1;
    FT_Size size = nullptr;
    if (FTC_Manager_LookupSize(m_cacheManager, &scaler, &size) == 0) {
        // One extra pixel above and below the font's own line box.
        m_ascender = FloorPixels(size->metrics.ascender) + 1;
        m_descender = FloorPixels(size->metrics.descender) - 1;
    }
    m_height = height;
}

bool FreetypeRenderer::ChangeRatio(int ratioWidth, int ratioHeight)
{
    FT_Face face = nullptr;
    if (FTC_Manager_LookupFace(m_cacheManager, kFaceId, &face) != 0)
        return false;
    if (!FT_IS_SCALABLE(face))
        return false;
    m_matrix = {0x10000, 0, 0, FT_DivFix(ratioHeight, ratioWidth)};
    return true;
}

void FreetypeRenderer::setItalic(bool on, int shear)
{
    if (!on) {
        m_matrix = m_savedMatrix;
        return;
    }
    m_savedMatrix = m_matrix;
    // FT_Matrix_Multiply(a, b) stores a x b in b: matrix times shear.
    FT_Matrix product = {0x10000, shear, 0, 0x10000};
    FT_Matrix_Multiply(&m_matrix, &product);
    m_matrix = product;
}

int FreetypeRenderer::getGlyph(OTF_Glyph glyph, FT_Glyph* out, bool render, int flags)
{
    *out = nullptr;
    m_imageType.width = 0;
    m_imageType.height = static_cast<FT_UInt>(m_height);
    m_imageType.flags = FT_LOAD_DEFAULT;
    FT_Glyph cached = nullptr;
    FTC_Node node = nullptr;
    if (FTC_ImageCache_Lookup(m_imageCache, &m_imageType, static_cast<FT_UInt>(glyph.glyph_id), &cached, &node) != 0)
        return 1;
    FT_Glyph copy = nullptr;
    const FT_Error err = FT_Glyph_Copy(cached, &copy);
    FTC_Node_Unref(node, m_cacheManager);
    if (err != 0)
        return 1;
    // Bitmap glyphs of fixed-size faces cannot be transformed; they stay as they are.
    FT_Glyph_Transform(copy, &m_matrix, nullptr);
    if (render) {
        const FT_Render_Mode mode = (flags & kRenderMono) ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
        if (FT_Glyph_To_Bitmap(&copy, mode, nullptr, 1) != 0) {
            FT_Done_Glyph(copy);
            return 1;
        }
    }
    *out = copy;
    return 1;
}

int FreetypeRenderer::getGlyphString(OTF_Glyph* glyphs, int, FT_Glyph* out, bool render, int flags)
{
    return getGlyph(glyphs[0], out, render, flags);
}

int FreetypeRenderer::getCharAdvanceX(OTF_Glyph glyph)
{
    FT_Glyph image = nullptr;
    getGlyph(glyph, &image, false, 0);
    const int advance = image != nullptr ? static_cast<int>(image->advance.x >> 16) : 0;
    freeGlyph(image);
    return advance;
}

int FreetypeRenderer::getStringAdvanceX(OTF_GlyphString* glyphs)
{
    int sum = 0;
    for (int i = 0; i < glyphs->used; ++i)
        sum += getCharAdvanceX(glyphs->glyphs[i]);
    return sum;
}

void FreetypeRenderer::freeGlyph(FT_Glyph glyph)
{
    if (glyph != nullptr)
        FT_Done_Glyph(glyph);
}

void FreetypeRenderer::getGlyphIndices(OTF_Glyph* glyphs, int count, int* codes)
{
    FT_Face face = nullptr;
    if (FTC_Manager_LookupFace(m_cacheManager, kFaceId, &face) != 0)
        return;
    const FT_Int cmap = FT_Get_Charmap_Index(face->charmap);
    for (int i = 0; i < count; ++i) {
        FT_UInt index = FTC_CMapCache_Lookup(m_cmapCache, kFaceId, cmap, static_cast<FT_UInt32>(codes[i]));
        if (index == 0)
            index = FTC_CMapCache_Lookup(m_cmapCache, kFaceId, cmap, 32);
        glyphs[i].c = codes[i];
        glyphs[i].glyph_id = static_cast<OTF_GlyphID>(index);
    }
}
