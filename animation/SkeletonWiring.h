#pragma once
// The skeleton parts of the animation folder's start-up: the agents' skeleton hooks (the scene's
// AnimationSkeletonServices), the owner's getters of the skeleton types the lower layers list by name,
// and the registration of the skeleton descriptions.

// Installs the skeleton services. Idempotent; called by InstallAnimationFolder.
void InstallSkeletonServices();
// Gives meta the getter of "TRange<float>" (the Skeleton handle target is registered with the
// animatable handles). Idempotent; called by InstallAnimationFolderTypes.
void InstallSkeletonTypes();
// Builds (and so registers) the skeleton descriptions: Skeleton and its records, Handle<Skeleton>,
// SkeletonInstance, SklNodeData.
void RegisterSkeletonTypes();
