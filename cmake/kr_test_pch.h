#pragma once
#include "kr_pch.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
