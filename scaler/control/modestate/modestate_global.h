// Global scaler messages: the ADC auto-colour state they keep for readers
// outside the task.
#pragma once

// Set while the ADC auto colour runs.
int modestate_get_autocolor_busy();
// Results of the last auto colour: VGA 0 on success, YPbPr 1 on success.
int modestate_get_autocolor_result_vga();
int modestate_get_autocolor_result_ypbpr();
