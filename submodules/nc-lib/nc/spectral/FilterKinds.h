// The one table of the filter kinds. Each kind is numbered three ways: by
// its filter type code (SpectralModel::EFilterType), by its definition code
// (SpectralFilterDefines::EFilterType, 0 to 18) and by the member kind the
// C interface's filter handles give it; the registry numbers the kinds it
// makes a default prototype for by their place in this table. The registry,
// the definitions and the C interface read their numbers and translations
// here and nowhere else.
//
// 1. The numbers are stored in project files and handed to hosts: a row
//    never changes its numbers, and the default rows keep their order (the
//    registry's positions 0 to 16).
// 2. A filter type code may have several rows (the peak-area kinds of the
//    registry); the first row of a code gives its definition code and the
//    first row of a definition code gives its filter type code.
// 3. A new kind is one new row; its default prototype, when it has one, goes
//    after the 17 of today, so that no stored position moves.
#pragma once

#include <memory>
#include <vector>

#include "nc/spectral/SpectralModel.h"

namespace FilterKinds
{
struct Kind
{
    SpectralModel::EFilterType meModelType;
    // The definition code; -1 for a kind that no definition describes.
    int miDefinition;
    // The chain member kind of the C interface (KR_FilterType, plug-ins 11);
    // -1 for a kind a host cannot put in a chain.
    int miMember;
    // Makes the registry's unbound default prototype; null for a kind the
    // registry has none of.
    std::shared_ptr<const SpectralModel> (*mpfnPrototype)();
};

// Every kind: the registry's defaults first, in registry order.
const std::vector<Kind>& Table();

// Translations; each answers false (or eChained for a member kind) when the
// table has no row for the number.
bool DefinitionOf(SpectralModel::EFilterType eType, int& rDefinition);
bool ModelTypeOfDefinition(int iDefinition, SpectralModel::EFilterType& rType);
// The filter type of a C interface member kind; eChained, which is never a
// member, for a kind that cannot be a chain member.
SpectralModel::EFilterType ModelTypeOfMember(int iMember);
} // namespace FilterKinds
