#pragma once
// The record engine in one include.
#include "record/codec.hpp"
#include "record/datetime.hpp"
#include "record/error.hpp"
#include "record/record.hpp"
#include "record/text_reader.hpp"
#include "record/uuid.hpp"
#include "record/value.hpp"
#include "record/variant.hpp"
#include "record/writer.hpp"
