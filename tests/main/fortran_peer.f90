! A peer of wavamp built with gfortran, for the program's tests.
!   fortran_peer write FILE   writes two sets of three levels of "FOUR"
!                             records (5 waves by 7 latitudes, density 1)
!   fortran_peer check FILE   reads wavamp's "ZONL" output and checks every
!                             label word and every value, bit for bit
! Both use the runtime's own sequential unformatted transfers, so the byte
! order follows GFORTRAN_CONVERT_UNIT exactly as for the family's programs.
program fortran_peer
  implicit none
  integer, parameter :: lm = 5, nlat = 7, nlev = 3, nsets = 2
  integer(8), parameter :: lv(nlev) = [1000_8, 700_8, 300_8]
  integer(8) :: label(8), want_label(8), kfour, kname, kzonl
  real(8) :: c(2, lm, nlat), g(nlat), re, im, s, want
  character(len=16) :: mode
  character(len=1024) :: path
  integer :: m, j, l, iset, ios, nrec, nbad

  call get_command_argument(1, mode)
  call get_command_argument(2, path)
  kfour = word('FOUR')
  kname = word('TEMP')
  kzonl = word('ZONL')

  if (mode == 'write') then
    open (1, file=trim(path), form='unformatted', access='sequential', status='replace')
    do iset = 1, nsets
      do l = 1, nlev
        call fill(iset, l)
        label = [kfour, int(iset - 1, 8), kname, lv(l), int(lm, 8), int(nlat, 8), 0_8, 1_8]
        write (1) label
        write (1) c
      end do
    end do
    close (1)
    stop
  end if

  open (2, file=trim(path), form='unformatted', access='sequential', status='old')
  nrec = 0
  nbad = 0
  do iset = 1, nsets
    call fill(iset, 1)
    do m = 1, lm
      do l = 1, nlev
        call fill(iset, l)
        read (2) label
        read (2) g
        nrec = nrec + 1
        want_label = [kzonl, int(m - 1, 8), kname, lv(l), int(nlat, 8), 1_8, 0_8, 1_8]
        if (any(label /= want_label)) then
          print '(a,i0)', 'PEER: WRONG LABEL IN RECORD ', nrec
          nbad = nbad + 1
        end if
        do j = 1, nlat
          re = c(1, m, j)
          im = c(2, m, j)
          s = sqrt(re*re + im*im)
          want = s + s
          if (m == 1) want = re
          if (transfer(g(j), 0_8) /= transfer(want, 0_8)) then
            print '(a,i0,a,i0)', 'PEER: WRONG VALUE IN RECORD ', nrec, ' LATITUDE ', j
            nbad = nbad + 1
          end if
        end do
      end do
    end do
  end do
  read (2, iostat=ios) label
  if (ios == 0) then
    print '(a)', 'PEER: MORE RECORDS THAN EXPECTED'
    nbad = nbad + 1
  end if
  close (2)
  if (nbad /= 0) error stop 1
  print '(a,i0,a)', 'PEER OK ', nrec, ' RECORDS'

contains

  ! The coefficients of set iset, level l: signs of every kind, never zero.
  subroutine fill(iset, l)
    integer, intent(in) :: iset, l
    integer :: mm, jj
    do jj = 1, nlat
      do mm = 1, lm
        c(1, mm, jj) = sin(1.3d0*mm + 0.7d0*jj + 0.4d0*l + 0.9d0*iset)*mm
        c(2, mm, jj) = cos(0.5d0*mm - 1.1d0*jj + 0.3d0*l - 0.2d0*iset)*(jj + 1)
      end do
    end do
  end subroutine fill

  ! The word the family's writers hand to the I/O layer for a character word
  ! on a little-endian host: the four characters and four blanks, reversed.
  integer(8) function word(name)
    character(len=4), intent(in) :: name
    character(len=8) :: forward, backward
    integer :: i
    forward = name//'    '
    do i = 1, 8
      backward(i:i) = forward(9 - i:9 - i)
    end do
    word = transfer(backward, 0_8)
  end function word

end program fortran_peer
