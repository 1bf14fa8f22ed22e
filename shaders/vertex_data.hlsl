// The scene vertex as the input layout feeds it (72 bytes per vertex).
#ifndef VERTEX_DATA_HLSL
#define VERTEX_DATA_HLSL

struct VertexIn
{
    float3 PosL : POSITION;
    float3 Normal : NORMAL;
    float3 Tangent : TANGENT;
    float3 Bitangent : BITANGENT;
    float2 UV : UV;
    float4 Color : COLOR;
};

#endif
