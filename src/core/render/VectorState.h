#pragma once

// The processor's vector unit, as the fast paths see it.

// Whether the processor has AVX2 (and the system lets it be used). Looked up once.
bool HasAvx2();

// Some library code (Qt's image fills among it) leaves the upper halves of the AVX registers in use
// when it returns. Until they are cleared, every SSE instruction that follows pays for merging them, on
// some processors several times over: the engine's curve evaluation ran eight times slower after an
// image fill. Heavy steps clear that state first. Does nothing on processors without AVX.
void ClearUpperVectorState();
