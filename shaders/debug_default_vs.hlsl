// Draws debug line volumes in their vertex colours. Their positions are
// already in world space, so only the view-projection applies.
#include "cbuffers.hlsl"
#include "vertex_data.hlsl"

struct DebugVertexOut
{
    float4 PosH : SV_POSITION;
    float4 Color : COLOR;
};

DebugVertexOut main(VertexIn vin)
{
    DebugVertexOut vout;
    vout.PosH = mul(float4(vin.PosL, 1.0f), view_projection);
    vout.Color = vin.Color;
    return vout;
}

float4 PS(DebugVertexOut pin) : SV_TARGET
{
    return pin.Color;
}
