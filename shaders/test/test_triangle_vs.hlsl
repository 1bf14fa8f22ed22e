// Places each vertex with the constant buffer's matrix, the point as a row
// vector on the left.
#include "test_constants.hlsl"

TestVertexOut main(float3 PosL : POSITION)
{
    TestVertexOut vout;
    vout.PosH = mul(float4(PosL, 1.0f), transform);
    return vout;
}
