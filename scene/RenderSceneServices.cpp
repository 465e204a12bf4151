/*
 * Fallback render parts for a scene: each call returns a new default-constructed object, and the
 * scene argument is ignored.
 */
#include "scene/RenderSceneServices.h"

#include "scene/SceneRenderInterfaces.h"

RenderInstanceLists* RenderSceneServices::CreateRenderInstanceLists() { return new RenderInstanceLists(); }

ShadowLightMap* RenderSceneServices::CreateShadowLightMap(Scene*) { return new ShadowLightMap(); }

LightGroupBase* RenderSceneServices::CreateLightGroup() { return new LightGroupBase(); }
