#pragma once
// The number of processors, as the engines' count is derived from it.
// Tests override it to get a fixed engine count on any machine.

int ProcessorCount();
// 0 removes the override.
void SetProcessorCountOverride(int count);
