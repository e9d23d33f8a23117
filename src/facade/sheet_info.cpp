#include "zizire.h"

CLxSheetInfo::CLxSheetInfo() : m_sheetWidth(0), m_marginLeft(0), m_marginRight(0) {}

CLxSheetInfo::CLxSheetInfo(const std::vector<int>& cutLines, unsigned sheetWidth, unsigned marginLeft,
                           unsigned marginRight)
    : m_cutLines(cutLines), m_sheetWidth(sheetWidth), m_marginLeft(marginLeft), m_marginRight(marginRight) {}

CLxSheetInfo::CLxSheetInfo(const CLxSheetInfo& other) = default;

CLxSheetInfo& CLxSheetInfo::operator=(const CLxSheetInfo& other) = default;

CLxSheetInfo::~CLxSheetInfo() = default;

int CLxSheetInfo::GetType() const { return 1; }
const std::vector<int>& CLxSheetInfo::GetCutLines() const { return m_cutLines; }
unsigned CLxSheetInfo::GetMarginLeft() const { return m_marginLeft; }
unsigned CLxSheetInfo::GetMarginRight() const { return m_marginRight; }
unsigned CLxSheetInfo::GetSheetWidth() const { return m_sheetWidth; }
