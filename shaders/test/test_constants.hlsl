// Constants of the test triangle, one root constant buffer at b0. The C++
// side writes the same 80 bytes: the matrix row by row at 0, the colour at
// 64 and the alpha at 76, packed into the colour's 16 bytes.
#ifndef TEST_CONSTANTS_HLSL
#define TEST_CONSTANTS_HLSL

cbuffer TestConstants : register(b0)
{
    float4x4 transform;
    float3 color;
    float alpha;
};

struct TestVertexOut
{
    float4 PosH : SV_POSITION;
};

#endif
