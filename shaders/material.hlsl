// The surface values that the lighting reads, gathered from the material
// record and its texture maps.
#ifndef MATERIAL_HLSL
#define MATERIAL_HLSL

struct MaterialData
{
    float3 emissive;
    float3 diffuse;
    float3 specular;
    float shininess;
    float3 ambient_reflectance;
};

#endif
