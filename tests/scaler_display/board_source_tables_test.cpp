// The board's two input-source tables as the scaler keeps them once the
// board has registered them (through the platform's scaler display
// operations, which the scaler fills at start-up).
#include <gtest/gtest.h>

#include "platform/board_ops.h"
#include "scaler/display/scaler_source_table.h"

namespace board_source_tables_test {

namespace {

TEST(BoardSourceTables, RegisteredWithTheScaler)
{
    const InputSrcTableRow* table = Scaler_GetInputSrcTable();
    const InputSrcTableRow* auxTable = Scaler_GetSrcAuxTable();
    board_registerSourceTables();
    const InputSrcTableRow* registered = Scaler_GetInputSrcTable();
    const InputSrcTableRow* aux = Scaler_GetSrcAuxTable();
    Scaler_RegInputSrcTable(table);
    Scaler_RegSrcAuxTable(auxTable);

    EXPECT_EQ(registered, board_getInputSrcTable());
    ASSERT_NE(aux, nullptr);
    EXPECT_EQ(aux->srcKey, 0x0104);
    EXPECT_EQ(aux->words[4], 1u);
}

}  // namespace

}  // namespace board_source_tables_test
