#pragma once

#include "session/RecordCodec.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace Pemrox::Test {

// The record a content holds; a failure (with the decoder's error and the
// text) and an empty record when it does not decode.
template<class Record>
Record decodedRecord(const QString &text)
{
    std::string error;
    const auto record = decodeRecord<Record>(text, &error);
    EXPECT_TRUE(record) << error << ": " << text.left(2000).toStdString();
    return record.value_or(Record{});
}

} // namespace Pemrox::Test
