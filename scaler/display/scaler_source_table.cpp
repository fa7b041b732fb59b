/*
 * Keeps two table pointers for the board's set-up, each handed back as registered; registering
 * again simply replaces the pointer, and null is stored like other values.
 */
#include "scaler/display/scaler_source_table.h"

namespace {

const InputSrcTableRow* g_input_src_table = nullptr;
const InputSrcTableRow* g_src_aux_table = nullptr;

}  // namespace

void Scaler_RegInputSrcTable(const InputSrcTableRow* table) { g_input_src_table = table; }

const InputSrcTableRow* Scaler_RegSrcAuxTable(const InputSrcTableRow* table)
{
    g_src_aux_table = table;
    return table;
}

const InputSrcTableRow* Scaler_GetInputSrcTable() { return g_input_src_table; }
const InputSrcTableRow* Scaler_GetSrcAuxTable() { return g_src_aux_table; }
