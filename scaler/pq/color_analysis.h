// Timed analysis flows on the live picture: peaking steps (edge), ICM items
// switched on and cleared one by one (colour field), ICM item 0 moved
// through seven positions (colour) and the ICM global level stepped down
// (scene). Each blocks its caller for 2.7 to 3.5 s and restores nothing.
#pragma once

void drvif_color_edge_analy_flow();
void drvif_color_field_analy_flow();
void drvif_color_scene_analy_flow();
void drvif_color_color_analy_flow();
