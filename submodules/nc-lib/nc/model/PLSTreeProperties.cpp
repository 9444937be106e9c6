/*
 * Holds the settings and split results of a PLS tree model and stores them in two forms: named
 * keys in a configuration section and numbered entries in a stream directory. Each form has a
 * writer and a reader that must agree on names or numbers. A change of depth raises the changed
 * flag, and both readers clear it, since the values then match what was stored.
 */
#include "nc/model/PLSTreeProperties.h"

#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "utl/ConfigurationSection.h"
#include "utl/scope_exit.h"

PLSTreeProperties::PLSTreeProperties() : UStreamLightObject(kCurrentVersion, kMagic) {}

PLSTreeProperties::PLSTreeProperties(float fAlpha, float fBeta, int iParentModel, int iMinNumObservations)
    : UStreamLightObject(kCurrentVersion, kMagic),
      mfAlpha(fAlpha),
      mfBeta(fBeta),
      miParentModel(iParentModel),
      miMinNumObservations(iMinNumObservations)
{}

void PLSTreeProperties::SetDepth(int iDepth)
{
    // Setting the depth it already has leaves the flag alone, so such a call does not mark the
    // object as changed.
    if (iDepth != miDepth)
        mbChanged = true;
    miDepth = iDepth;
}

bool PLSTreeProperties::operator==(const PLSTreeProperties& rOther) const
{
    // Floats are compared exactly, with no tolerance, and the changed flag takes no part, so a
    // modified object can equal an unmodified one.
    return mfAlpha == rOther.mfAlpha && mfBeta == rOther.mfBeta && miParentModel == rOther.miParentModel &&
           mfSplitValue == rOther.mfSplitValue && mfYMin == rOther.mfYMin && mfYMax == rOther.mfYMax &&
           miMinNumObservations == rOther.miMinNumObservations && miDepth == rOther.miDepth &&
           miNumComponents == rOther.miNumComponents;
}

void PLSTreeProperties::WriteToSection(ConfigurationSection* pSection) const
{
    // The key strings are the stored format and must stay the same as in ReadFromSection; the
    // split value goes under "TSplit".
    pSection->WriteFloat("alpha", mfAlpha);
    pSection->WriteFloat("beta", mfBeta);
    pSection->WriteInt("ParentModel", miParentModel);
    pSection->WriteFloat("TSplit", mfSplitValue);
    pSection->WriteFloat("YMin", mfYMin);
    pSection->WriteFloat("YMax", mfYMax);
    pSection->WriteInt("MinNumObservations", miMinNumObservations);
    pSection->WriteInt("Depth", miDepth);
    pSection->WriteInt("NumComponents", miNumComponents);
}

bool PLSTreeProperties::ReadFromSection(const ConfigurationSection* pSection)
{
    pSection->ReadFloat("alpha", mfAlpha);
    pSection->ReadFloat("beta", mfBeta);
    pSection->ReadInt("ParentModel", miParentModel);
    pSection->ReadFloat("TSplit", mfSplitValue);
    pSection->ReadFloat("YMin", mfYMin);
    pSection->ReadFloat("YMax", mfYMax);
    pSection->ReadInt("MinNumObservations", miMinNumObservations);
    pSection->ReadInt("Depth", miDepth);
    pSection->ReadInt("NumComponents", miNumComponents);
    mbChanged = false;
    return true;
}

bool PLSTreeProperties::UnLoad(std::ostream& os) const
{
    OutputStreamDirectory dir(os, 9);
    WriteToStreamDir(mfAlpha, dir, 0);
    WriteToStreamDir(mfBeta, dir, 1);
    WriteToStreamDir(miParentModel, dir, 2);
    WriteToStreamDir(mfSplitValue, dir, 3);
    WriteToStreamDir(mfYMin, dir, 4);
    WriteToStreamDir(mfYMax, dir, 5);
    // The entry numbers jump from 5 to 8. ReLoad looks up the same numbers, so renumbering would
    // make existing streams load wrongly.
    WriteToStreamDir(miMinNumObservations, dir, 8);
    WriteToStreamDir(miDepth, dir, 9);
    WriteToStreamDir(miNumComponents, dir, 10);
    dir.Close();
    return os.good();
}

bool PLSTreeProperties::ReLoad(std::istream& is)
{
    InputStreamDirectory dir(is);
    // Closes the directory on every way out of the function, including an exception from one of
    // the reads.
    scope_exit close([&dir] { dir.Close(); });
    ReadFromStreamDir(mfAlpha, dir, 0, true);
    ReadFromStreamDir(mfBeta, dir, 1, true);
    ReadFromStreamDir(miParentModel, dir, 2, true);
    ReadFromStreamDir(mfSplitValue, dir, 3, true);
    ReadFromStreamDir(mfYMin, dir, 4, true);
    ReadFromStreamDir(mfYMax, dir, 5, true);
    // Entries 8, 9 and 10 may be absent: a stream with only entries 0 to 5 loads with 5
    // observations, depth -1 and 0 components. Assigning the fallback also overwrites whatever the
    // object held before.
    if (!ReadFromStreamDir(miMinNumObservations, dir, 8, false))
        miMinNumObservations = 5;
    if (!ReadFromStreamDir(miDepth, dir, 9, false))
        miDepth = -1;
    if (!ReadFromStreamDir(miNumComponents, dir, 10, false))
        miNumComponents = 0;
    mbChanged = false;
    return true;
}
