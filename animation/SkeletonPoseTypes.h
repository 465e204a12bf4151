#pragma once
// Registration of the whole-skeleton value classes (SkeletonPoseValue, CompressedSkeletonPoseKeys)
// and the packed constants (SingleQuaternionValue, SingleVector3Value).

// Gives meta's external-type table their getters; from the folder's install call.
void InstallSkeletonPoseTypes();
// Builds their descriptions, lets animation files hold them and installs the pose mixer's creation
// operation on SkeletonPose; from the animated value registration.
void RegisterSkeletonPoseTypes();
