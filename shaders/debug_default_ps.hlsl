// Colours a debug line with its interpolated vertex colour, unlit.
#include "cbuffers.hlsl"
#include "vertex_data.hlsl"

struct DebugVertexOut
{
    float4 PosH : SV_POSITION;
    float4 Color : COLOR;
};

DebugVertexOut VS(VertexIn vin)
{
    DebugVertexOut vout;
    vout.PosH = mul(float4(vin.PosL, 1.0f), view_projection);
    vout.Color = vin.Color;
    return vout;
}

float4 main(DebugVertexOut pin) : SV_TARGET
{
    return pin.Color;
}
