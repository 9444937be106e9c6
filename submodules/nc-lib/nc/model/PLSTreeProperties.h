// The settings with which a PLS tree (a hierarchy of PLS models made by
// splitting the observations) is or was built. Every model descriptor carries
// one; the settings can also live in a configuration section.
//
// A light record: its owner writes the header ("PLSTREE", version 1) and then
// UnLoad; the generic member streaming does both for a member of this type.
#pragma once

#include <iosfwd>
#include <string>

#include "dvstream/UStream.h"
#include "nc/util/MissingValue.h"

class ConfigurationSection;

class PLSTreeProperties : public UStreamLightObject
{
public:
    static constexpr unsigned short kCurrentVersion = 1;
    static constexpr const char* kMagic = "PLSTREE";

    PLSTreeProperties();
    PLSTreeProperties(float fAlpha, float fBeta, int iParentModel, int iMinNumObservations);
    PLSTreeProperties(const PLSTreeProperties&) = default;
    PLSTreeProperties& operator=(const PLSTreeProperties&) = default;
    virtual ~PLSTreeProperties() = default;

    // Writes the nine settings under their keys ("alpha", "beta",
    // "ParentModel", "TSplit", "YMin", "YMax", "MinNumObservations", "Depth",
    // "NumComponents").
    virtual void WriteToSection(ConfigurationSection* pSection) const;
    // Reads the nine keys (a key the section lacks leaves the field as the
    // section's reader leaves it), clears the changed mark; always true.
    virtual bool ReadFromSection(const ConfigurationSection* pSection);
    virtual std::string GetCalcTypeStr() const { return "PLS-Tree"; }

    // Stream directory of capacity 9: entries 0-5 and 8-10.
    bool UnLoad(std::ostream& os) const;
    // Entries 0-5 are required (DvStreamError when missing or unreadable);
    // 8, 9 and 10 default to 5, -1 and 0. Clears the changed mark.
    bool ReLoad(std::istream& is);

    // The depth, 4 when not set (-1).
    int GetDepth() const { return miDepth == -1 ? 4 : miDepth; }
    // Marks the settings changed when the stored value differs.
    void SetDepth(int iDepth);
    // The number of components, -1 (automatic) when not set (0).
    int GetComponents() const { return miNumComponents == 0 ? -1 : miNumComponents; }
    // Leaves the changed mark alone.
    void SetComponents(int iComponents) { miNumComponents = iComponents; }

    bool IsChanged() const { return mbChanged; }
    void ClearChanged() { mbChanged = false; }
    // Equal when every stored setting is equal (floats by value); the
    // changed mark is not compared.
    bool operator==(const PLSTreeProperties& rOther) const;

    float mfAlpha = 0.3f;
    float mfBeta = 0.3f;
    int miParentModel = 0;
    float mfSplitValue = NCMissing::kMis;
    float mfYMin = NCMissing::kMis;
    float mfYMax = NCMissing::kMis;
    int miMinNumObservations = 5;

private:
    int miDepth = -1;
    int miNumComponents = 0;
    bool mbChanged = false;
};
