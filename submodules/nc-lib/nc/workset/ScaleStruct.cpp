/*
 * Describes a scaling choice (base scaling, centring, modifier, offset, block scaling and block
 * number), gives its translated name and stores it in a configuration section or a stream. One
 * rule runs through the code: a percentage of the mean needs a centre. The constructor and the
 * stream writer demand this as a precondition, IsValid reports it, Load mends a breach and the
 * stream reader rejects one. Load also keeps the current value of a member whose key is absent.
 */
#include "nc/workset/ScaleStruct.h"

#include <istream>
#include <ostream>

#include "dvstream/DvStreamError.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/util/NCError.h"
#include "utl/ConfigurationSection.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(ScaleStruct, 1, 1, "SS");

ScaleStruct::ScaleStruct(ScaleE::Scale eScale, CenterTypeE::CenterType eCenter, float fModifier,
                         BlockScaleTypeE::ScaleType eBlockScale, int iBlockNo, float fOffset)
    : meBaseScale(eScale),
      meCenter(eCenter),
      mfModifier(fModifier),
      mfOffset(fOffset),
      meBlockScale(eBlockScale),
      miBlockNo(iBlockNo)
{
    DV_PRECONDITION(!(eScale == ScaleE::PercentOfMean && eCenter == CenterTypeE::None));
}

ScaleStruct::~ScaleStruct() = default;

// Modifier and offset are compared exactly, with no tolerance, so scalings that differ only by
// round-off are unequal, and one holding a NaN is unequal even to itself.
bool ScaleStruct::operator==(const ScaleStruct& o) const
{
    return meBaseScale == o.meBaseScale && meCenter == o.meCenter && mfModifier == o.mfModifier &&
           (mfOffset == o.mfOffset) && meBlockScale == o.meBlockScale && miBlockNo == o.miBlockNo;
}

bool ScaleStruct::IsValid() const
{
    return IsValidScale(meBaseScale) && IsValidCenter(meCenter) && IsValidBlockScale(meBlockScale) &&
           !(meBaseScale == ScaleE::PercentOfMean && meCenter == CenterTypeE::None);
}

std::string ScaleStruct::GetScaleName() const
{
    struct Name
    {
        const char* szContext;
        const char* szText;
    };
    // [base scaling][centring]; an empty text is a pair that has no name.
    static const Name names[6][3] = {
        {{"No scaling", "None"}, {"scaling none+frozen", "NoneF"}, {"Center scaling", "Ctr"}},
        {{"unit variance no center scaling", "UVN"},
         {"Unit variance + frozen scaling", "UVF"},
         {"Unit variance scaling", "UV"}},
        {{"Pareto no center scaling", "ParN"}, {"Pareto + frozen scaling", "ParF"}, {"Pareto scaling", "Par"}},
        {{"Frozen no center scaling", "FrozenN"}, {"scaling", "Frozen"}, {"Frozen+ centered scaling", "FrozenC"}},
        {{"scaled as lagged variable", "Lag"},
         {"scaled as lagged variable", "Lag"},
         {"scaled as lagged variable", "Lag"}},
        {{"", ""}, {"% of average frozen scaling", "%Frozen"}, {"% of average scaling", "%Mean"}},
    };
    // The enum values serve as array indices below, so their range is checked first. Row 1, column
    // 2 gives "UV"; a reordered enum would need the table reordered to match.
    if (!IsValidScale(meBaseScale) || !IsValidCenter(meCenter))
        return {};
    const Name& n = names[meBaseScale][meCenter];
    if (!*n.szText)
        return {};
    return dv3::pgettext(n.szContext, n.szText);
}

std::string ScaleStruct::GetBlockScaleTypeName(BlockScaleTypeE::ScaleType eType)
{
    // There is no default case: a value outside the three leaves the switch and gets an empty
    // name.
    switch (eType) {
    case BlockScaleTypeE::None:
        return "---";
    case BlockScaleTypeE::InvSqrt:
        return dv3::pgettext("Block scaling type", "1/sqrt");
    case BlockScaleTypeE::InvFourthRoot:
        return dv3::pgettext("Block scaling type", "1/4root");
    }
    return {};
}

void ScaleStruct::Save(ConfigurationSection* pSection) const
{
    DV_PRECONDITION(pSection);
    pSection->WriteInt("BaseScale", meBaseScale);
    pSection->WriteInt("CenterType", meCenter);
    pSection->WriteFloat("Modifier", mfModifier);
    pSection->WriteFloat("Offset", mfOffset);
    pSection->WriteInt("BlockScale", meBlockScale);
    pSection->WriteInt("BlockNo", miBlockNo);
}

void ScaleStruct::Load(const ConfigurationSection* pSection)
{
    DV_PRECONDITION(pSection);
    int i = 0;
    // The short circuit matters: i is used only when this read succeeded, so a number left from an
    // earlier key does not reach a member. An out-of-range number leaves the member as it was.
    if (pSection->ReadInt("BaseScale", i) && IsValidScale(i))
        meBaseScale = static_cast<ScaleE::Scale>(i);
    // Both keys are read before the pair is tested below, since either one, combined with the
    // value kept for the other, can produce a percentage without a centre.
    if (pSection->ReadInt("CenterType", i) && IsValidCenter(i))
        meCenter = static_cast<CenterTypeE::CenterType>(i);
    // A percentage of the mean needs a centre: when the section leaves the
    // percentage without one, the column mean becomes the centre.
    if (meBaseScale == ScaleE::PercentOfMean && meCenter == CenterTypeE::None)
        meCenter = CenterTypeE::Centered;
    float f = 0.0f;
    if (pSection->ReadFloat("Modifier", f))
        mfModifier = f;
    if (pSection->ReadFloat("Offset", f))
        mfOffset = f;
    if (pSection->ReadInt("BlockScale", i) && IsValidBlockScale(i))
        meBlockScale = static_cast<BlockScaleTypeE::ScaleType>(i);
    if (pSection->ReadInt("BlockNo", i))
        miBlockNo = i;
}

bool ScaleStruct::UStreamableWrite(std::ostream& os)
{
    DV_PRECONDITION(!(meBaseScale == ScaleE::PercentOfMean && meCenter == CenterTypeE::None));
    OutputStreamDirectory dir(os, 6);
    // The enums are written as 16-bit values, the width of the locals in UStreamableRead; the slot
    // numbers have to agree with it too.
    WriteToStreamDir(static_cast<std::uint16_t>(meBaseScale), dir, 0);
    WriteToStreamDir(static_cast<std::uint16_t>(meCenter), dir, 1);
    WriteToStreamDir(mfModifier, dir, 2);
    WriteToStreamDir(mfOffset, dir, 3);
    WriteToStreamDir(static_cast<std::uint16_t>(meBlockScale), dir, 4);
    WriteToStreamDir(miBlockNo, dir, 5);
    dir.Close();
    return os.good();
}

bool ScaleStruct::UStreamableRead(std::istream& is, unsigned short)
{
    try {
        InputStreamDirectory dir(is);
        // Being inside the try block, the guard closes the directory on every way out of it, and
        // so before the stream state is tested at the end.
        scope_exit close([&dir] { dir.Close(); });
        std::uint16_t nScale = 0, nCenter = 0, nBlock = 0;
        ReadFromStreamDir(nScale, dir, 0, true);
        ReadFromStreamDir(nCenter, dir, 1, true);
        ReadFromStreamDir(mfModifier, dir, 2, true);
        ReadFromStreamDir(mfOffset, dir, 3, true);
        ReadFromStreamDir(nBlock, dir, 4, true);
        ReadFromStreamDir(miBlockNo, dir, 5, true);
        // The raw numbers are checked before the casts, so the three enum members change only when
        // the whole combination is valid. A stream error gives false, while readable data with an
        // invalid combination raises an NCError.
        if (!IsValidScale(nScale) || !IsValidCenter(nCenter) || !IsValidBlockScale(nBlock) ||
            (nScale == ScaleE::PercentOfMean && nCenter == CenterTypeE::None))
            throw NCError(ExceptionMessage("A stored scaling ({1}, {2}, {3}) is not valid.") %
                          static_cast<int>(nScale) % static_cast<int>(nCenter) % static_cast<int>(nBlock));
        meBaseScale = static_cast<ScaleE::Scale>(nScale);
        meCenter = static_cast<CenterTypeE::CenterType>(nCenter);
        meBlockScale = static_cast<BlockScaleTypeE::ScaleType>(nBlock);
    } catch (const DvStreamError&) {
        return false;
    }
    return is.good();
}
