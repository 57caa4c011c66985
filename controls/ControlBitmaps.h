#pragma once
// The 15 x 15 button pictures of the caption strips, registered as bitmap
// resources by id: close 538-541, print preview 548-551, back 552-555,
// forward 556-559 (normal, down, over, disabled order as each set lists).
void RegisterControlBitmaps();
