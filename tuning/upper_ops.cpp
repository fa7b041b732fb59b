/*
 * Holds the single definition of each operation table that the header declares extern.
 */
#include "tuning/upper_ops.h"

LayerOps<TUNING_AUDIO_OPS> g_tuningAudioOps("tuning's audio operations");
LayerOps<TUNING_SCALER_CONTROL_OPS> g_tuningScalerControlOps("tuning's scaler control operations");
LayerOps<TUNING_INPUTS_OPS> g_tuningInputsOps("tuning's input operations");
